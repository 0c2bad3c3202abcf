// File-system primitives with the error texts the commands pass on: the operating system's
// description, and durable atomic replacement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace fs = std::filesystem;

// The operating system's description of an error ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::error_code last_error();

// An open file descriptor, closed on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Writes all of `data`, retrying short and interrupted writes.
std::error_code write_fully(int fd, std::string_view data);

// A path text as the page sent it, as a file-system path. A NUL cannot reach a system call
// (it would silently cut the name short), so it is refused as an invalid argument.
std::optional<fs::path> to_path(std::string_view text, std::error_code& ec);

// Reads a whole file (following links). Directories and other non-files fail with EISDIR etc.
std::error_code read_all(const fs::path& p, std::string& out, struct stat* st = nullptr);

// The whole file as UTF-8 text, or nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_text_file(const fs::path& p);

// Creates or truncates and writes exactly `data`; no parent folders are created.
std::error_code write_all(const fs::path& p, std::string_view data);

// Milliseconds since 1970 of a stat's modification time; 0 before 1970.
std::uint64_t mtime_ms(const struct stat& st);

// The temporary name of an atomic write: the extension replaced by "json.tmp".
fs::path temp_name(const fs::path& target);

struct AtomicError {
  std::error_code ec;
  bool at_file = false;  // failed writing or renaming the file (vs. creating the folder)
};

// Writes `data` to the temporary name, flushes it to disk, renames it over `target` and flushes
// the folder, so that after a power loss the target holds the old or the new content, whole.
// With `make_parents`, missing parent folders are created first.
std::optional<AtomicError> write_atomic(const fs::path& target, std::string_view data,
                                        bool make_parents);

// Whole milliseconds since 1970 now.
std::uint64_t now_ms();

}  // namespace kv
