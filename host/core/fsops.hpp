// File-system primitives with the error texts the commands pass on: the operating system's
// description, and durable atomic replacement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "fd.hpp"

namespace kv {

namespace fs = std::filesystem;

// The operating system's description of an error ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::error_code last_error();

// The system calls whose order makes a write durable, replaceable so that a test can see that
// order: a crash test cannot show a flush that is missing.
struct FileOps {
  virtual ~FileOps() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t n) const;
  virtual int fsync(int fd) const;
  virtual int rename(const char* from, const char* to) const;
};
const FileOps& system_file_ops();

// Writes all of `data`, retrying short and interrupted writes.
std::error_code write_fully(int fd, std::string_view data, const FileOps& ops = system_file_ops());

// A path text as the page sent it, as a file-system path. A NUL cannot reach a system call
// (it would silently cut the name short), so it is refused as an invalid argument.
std::optional<fs::path> to_path(std::string_view text, std::error_code& ec);

// Opens `name` relative to the folder `dir` (AT_FDCWD: the working folder) with `flags` (the
// access, and O_CREAT, O_TRUNC or O_NOFOLLOW as wanted), following links unless told not to, and
// without waiting: opening a FIFO or a device can block until another process acts, and reading
// one may never end. Only a regular file is returned; a folder fails with EISDIR, anything else
// with EINVAL (O_TRUNC never affects those). `st` receives the file's metadata.
UniqueFd open_regular_at(int dir, const char* name, int flags, std::error_code& ec,
                         struct stat* st = nullptr);
UniqueFd open_regular(const fs::path& p, std::error_code& ec, struct stat* st = nullptr,
                      int flags = O_RDONLY);

// Makes reads and writes on `fd` wait again after an opening that did not.
std::error_code clear_nonblock(int fd);

// What read_all accepts: a regular file, or also a stream the caller chose to wait on (a pipe
// named on the command line).
enum class ReadKind { Regular, AnyStream };

// Reads a whole file (following links); see open_regular for what is refused.
std::error_code read_all(const fs::path& p, std::string& out, struct stat* st = nullptr,
                         ReadKind kind = ReadKind::Regular);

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
                                        bool make_parents, const FileOps& ops = system_file_ops());

// Whole milliseconds since 1970 now.
std::uint64_t now_ms();

}  // namespace kv
