// The video files the cover read last, kept open between calls (a few, each closed after a while
// unused, or when its file changed since it was opened). A reader is lent to one call at a time:
// calls on the same file at once each get their own.
#pragma once

#include <memory>
#include <string>

#include "video_reader.hpp"

namespace kv {

class ReaderLease {
 public:
  // A reader of `path` as the file is now: the one left by an earlier call when there is one,
  // else a newly opened one. Empty with `error` set when the file cannot be opened.
  ReaderLease(const AvApi& av, const std::string& path, std::string& error);
  // Gives the reader back for the next call.
  ~ReaderLease();
  ReaderLease(const ReaderLease&) = delete;
  ReaderLease& operator=(const ReaderLease&) = delete;

  VideoReader* get() const { return reader_.get(); }
  // A reader that failed is not kept: its state is not trusted.
  void discard() { reader_.reset(); }

 private:
  std::string path_;
  struct Stamp {
    long long size = -1, mtime_ns = -1;
    bool operator==(const Stamp&) const = default;
  } stamp_;
  std::unique_ptr<VideoReader> reader_;
  friend class ReaderCache;
};

}  // namespace kv
