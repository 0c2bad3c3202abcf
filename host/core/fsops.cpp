/*
 * Provides the low-level file helpers the commands share: path conversion, opening that accepts
 * only regular files, whole-file reads and writes, millisecond times, and a write through a
 * temporary file plus rename. write_fully and write_atomic do their writes, fsync and rename
 * through a FileOps reference; the one from system_file_ops forwards straight to the system calls.
 * Failures are std::error_code values built from errno by last_error, and error_text turns them
 * into messages.
 */
#include "fsops.hpp"

#include "textutil.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kv {

namespace {

void sync_folder(const fs::path& folder, const FileOps& ops) {
  // Some file systems refuse to fsync a directory; the rename has happened either way.
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ops.fsync(dir.get());
}

}  // namespace

std::string error_text(const std::error_code& ec) {
  return ec.message();
}
std::error_code last_error() {
  // This must be called right after the failing call, before anything else can change errno.
  return {errno, std::generic_category()};
}

ssize_t FileOps::write(int fd, const void* data, std::size_t n) const {
  return ::write(fd, data, n);
}
int FileOps::fsync(int fd) const {
  return ::fsync(fd);
}
int FileOps::rename(const char* from, const char* to) const {
  return ::rename(from, to);
}

const FileOps& system_file_ops() {
  static const FileOps ops;
  return ops;
}

std::error_code write_fully(int fd, std::string_view data, const FileOps& ops) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    // A short write continues from where it stopped, and an EINTR retries the same range.
    const ssize_t n = ops.write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<fs::path> to_path(std::string_view text, std::error_code& ec) {
  if (text.find('\0') != std::string_view::npos) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  if (text.empty()) {  // as open("") answers; and no temporary file may appear beside nothing
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::nullopt;
  }
  ec.clear();
  return fs::path(std::string(text));
}

UniqueFd open_regular_at(int dir, const char* name, int flags, std::error_code& ec,
                         struct stat* st_out) {
  // O_NONBLOCK keeps the open from hanging on a FIFO or device before fstat can refuse it, and
  // O_NOCTTY keeps a terminal from becoming the controlling one. Mode 0666, trimmed by the umask,
  // applies only when the flags include O_CREAT.
  UniqueFd f(::openat(dir, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat st {};
  if (!f || ::fstat(f.get(), &st) != 0) {
    ec = last_error();
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder reports is_a_directory; any other non-regular type reports invalid_argument.
    ec = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                  : std::errc::invalid_argument);
    return {};
  }
  // The non-blocking flag is cleared once the file is known to be regular, so later reads and
  // writes block as usual.
  if ((ec = clear_nonblock(f.get()))) return {};
  if (st_out) *st_out = st;
  return f;
}

UniqueFd open_regular(const fs::path& p, std::error_code& ec, struct stat* st, int flags) {
  return open_regular_at(AT_FDCWD, p.c_str(), flags, ec, st);
}

std::error_code clear_nonblock(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return {};
}

std::error_code read_all(const fs::path& p, std::string& out, struct stat* st_out, ReadKind kind) {
  std::error_code ec;
  struct stat st {};
  UniqueFd f;
  if (kind == ReadKind::Regular) {
    f = open_regular(p, ec, &st);
    if (!f) return ec;
  } else {
    f.reset(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f || ::fstat(f.get(), &st) != 0) return last_error();
    // The other kind skips the regular-file check and refuses only folders.
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  }
  if (st_out) *st_out = st;
  // Size from fstat for one exact read; keep reading in case the file grew meanwhile.
  out.clear();
  // One byte beyond the size lets end of file show without growing the buffer. For example, a
  // 10-byte file gets an 11-byte buffer: the first read returns 10 and the second returns 0.
  // Non-regular input starts at 64 KiB and doubles whenever the buffer fills.
  std::size_t cap = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  std::size_t len = 0;
  out.resize(cap);
  for (;;) {
    if (len == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(f.get(), out.data() + len, out.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
  }
  out.resize(len);
  return {};
}

std::optional<std::string> read_text_file(const fs::path& p) {
  std::string text;
  // A read error and invalid UTF-8 both give nullopt, with nothing to tell them apart.
  if (read_all(p, text) || !utf8_valid(text)) return std::nullopt;
  return text;
}

std::error_code write_all(const fs::path& p, std::string_view data) {
  std::error_code ec;
  UniqueFd f = open_regular(p, ec, nullptr, O_WRONLY | O_CREAT | O_TRUNC);
  if (!f) return ec;
  if ((ec = write_fully(f.get(), data))) return ec;
  if (::close(f.release()) != 0) return last_error();
  return {};
}

std::uint64_t mtime_ms(const struct stat& st) {
  // Times before 1970 read as 0. For example, tv_sec 2 with tv_nsec 345678901 gives 2345.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1000000);
}

fs::path temp_name(const fs::path& target) {
  const std::string name = target.filename().string();
  const auto dot = name.rfind('.');
  // A leading dot counts as part of the name. "draft.json" becomes "draft.json.tmp", while ".cfg"
  // becomes ".cfg.json.tmp".
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return target.parent_path() / (stem + ".json.tmp");
}

std::optional<AtomicError> write_atomic(const fs::path& target, std::string_view data,
                                        bool make_parents, const FileOps& ops) {
  const fs::path parent = target.parent_path();
  if (make_parents && !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    // The flag is false only when creating the parent folders fails; every later failure sets it
    // to true.
    if (ec) return AtomicError{ec, false};
  }
  const fs::path tmp = temp_name(target);
  {
    std::error_code ec;
    UniqueFd f = open_regular(tmp, ec, nullptr, O_WRONLY | O_CREAT | O_TRUNC);
    if (!f) return AtomicError{ec, true};
    ec = write_fully(f.get(), data, ops);
    // The data is synced before the rename, so the target's content is already on disk once the
    // new name appears.
    if (!ec && ops.fsync(f.get()) != 0) ec = last_error();
    if (!ec && ::close(f.release()) != 0) ec = last_error();
    if (ec) {
      ::unlink(tmp.c_str());
      return AtomicError{ec, true};
    }
  }
  if (ops.rename(tmp.c_str(), target.c_str()) != 0) return AtomicError{last_error(), true};
  // A failure to sync the folder goes unreported.
  sync_folder(parent, ops);
  return std::nullopt;
}

std::uint64_t now_ms() {
  using namespace std::chrono;
  // This is wall-clock time, so it can go backwards if the system clock is set back.
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace kv
