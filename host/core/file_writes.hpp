// Files written from the page's bytes: one file (write_file) or many in one request
// (write_files). They run on the workers, not in the synchronous commands' line, so a burst of
// pictures never holds up the page's other commands; writes to one path still happen in the order
// they arrived, and each file is replaced whole or not at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge.hpp"
#include "fsops.hpp"

namespace kv {

// First come, first served per path: a write waits only for the writes of the same path that
// arrived before it.
class PathTurns {
 public:
  class Turn {
   public:
    Turn(PathTurns& owner, std::string path) : owner_(&owner), path_(std::move(path)) {}
    Turn(Turn&& o) noexcept : owner_(o.owner_), path_(std::move(o.path_)) { o.owner_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (owner_) owner_->done(path_);
    }

   private:
    PathTurns* owner_;
    std::string path_;
  };

  // Returns once every earlier turn of `path` has ended.
  Turn wait(const std::string& path);
  // Turns of `path` taken and not ended, the one running included.
  std::uint64_t taken(const std::string& path);

 private:
  struct Line {
    std::uint64_t taken = 0;
    std::uint64_t served = 0;
  };
  void done(const std::string& path);
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Line> lines_;  // only paths with a turn taken and not ended
};

// Replaces `path` with `data`: written beside it under a temporary name, then renamed over it, so
// a reader sees the old file or the new one and a failed write leaves the old one. A path that is
// a symbolic link, or whose folder refuses a new file, is written in place as before. Not flushed
// to disk: these are pictures the page can render again, and a flush each would cost more than
// the write. The error is the one the write of the file itself met.
std::error_code replace_file(const fs::path& path, std::string_view data);

// The turns the file writes take.
PathTurns& write_turns();

namespace cmd {

// `bytes` into `path` as write_file writes its body: replaced whole, in turn with the other
// writes of that path, failures in write_file's words.
Answer write_bytes(const std::string& path, std::string_view bytes);

Answer write_file(const Request& req);
// Headers x-paths (percent-encoded paths joined by ",") and x-sizes (their byte counts, the same
// way); the body is the files' bytes one after another. Files are written in order and each one
// whole; the first failure ends the call with that file's error, the files before it written.
Answer write_files(const Request& req);

}  // namespace cmd
}  // namespace kv
