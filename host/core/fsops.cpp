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

void sync_folder(const fs::path& folder) {
  // Some file systems refuse to fsync a directory; the rename has happened either way.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

std::string error_text(const std::error_code& ec) {
  return ec.message();
}
std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::error_code write_fully(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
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

std::error_code read_all(const fs::path& p, std::string& out, struct stat* st_out) {
  Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return last_error();
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (st_out) *st_out = st;
  // Size from fstat for one exact read; keep reading in case the file grew meanwhile.
  out.clear();
  std::size_t cap = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  std::size_t len = 0;
  out.resize(cap);
  for (;;) {
    if (len == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(f.fd, out.data() + len, out.size() - len);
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
  if (read_all(p, text) || !utf8_valid(text)) return std::nullopt;
  return text;
}

std::error_code write_all(const fs::path& p, std::string_view data) {
  Fd f(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (f.fd < 0) return last_error();
  if (auto ec = write_fully(f.fd, data)) return ec;
  if (::close(f.release()) != 0) return last_error();
  return {};
}

std::uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1000000);
}

fs::path temp_name(const fs::path& target) {
  const std::string name = target.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return target.parent_path() / (stem + ".json.tmp");
}

std::optional<AtomicError> write_atomic(const fs::path& target, std::string_view data,
                                        bool make_parents) {
  const fs::path parent = target.parent_path();
  if (make_parents && !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return AtomicError{ec, false};
  }
  const fs::path tmp = temp_name(target);
  {
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.fd < 0) return AtomicError{last_error(), true};
    std::error_code ec = write_fully(f.fd, data);
    if (!ec && ::fsync(f.fd) != 0) ec = last_error();
    if (!ec && ::close(f.release()) != 0) ec = last_error();
    if (ec) {
      ::unlink(tmp.c_str());
      return AtomicError{ec, true};
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return AtomicError{last_error(), true};
  sync_folder(parent);
  return std::nullopt;
}

std::uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace kv
