/*
 * Serialises writes per path and replaces files through a temporary sibling. PathTurns gives each
 * caller of wait a ticket in its path's line and blocks until that path's served count reaches it.
 * The returned Turn ends the turn when it is destroyed, which advances served and wakes the
 * waiters. write_bytes holds a turn around replace_file, while write_file and write_files decode
 * their headers into paths and slice the body into write_bytes calls.
 */
#include "file_writes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <vector>

#include "files.hpp"
#include "textutil.hpp"

namespace kv {

PathTurns::Turn PathTurns::wait(const std::string& path) {
  std::unique_lock lock(mu_);
  // Tickets come from the line's taken count. The first writer of a path gets 0 and creates the
  // entry here; since served starts at 0, it passes at once. For example, three writers on one
  // path take 0, 1 and 2, and the second runs once served becomes 1.
  const std::uint64_t ticket = lines_[path].taken++;
  // The entry cannot vanish while a waiter holds an unserved ticket, because done erases it only
  // when served catches up with taken.
  cv_.wait(lock, [&] { return lines_.at(path).served == ticket; });
  return Turn(*this, path);
}

std::uint64_t PathTurns::taken(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = lines_.find(path);
  // A path with no entry gives zero, which is consistent because entries are erased once every
  // turn has ended.
  return it == lines_.end() ? 0 : it->second.taken - it->second.served;
}

void PathTurns::done(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    Line& line = lines_.at(path);
    // Erasing the entry after the last turn keeps the map to the paths in use; a later wait
    // recreates it from zero.
    if (++line.served == line.taken) lines_.erase(path);
  }
  // The notify comes after the lock is released. All paths share one condition variable, so every
  // waiter rechecks and only the one whose ticket matches goes on.
  cv_.notify_all();
}

PathTurns& write_turns() {
  static PathTurns t;
  return t;
}

namespace {

// A name beside the target that no other write of this process or a crashed one can hold.
UniqueFd open_temp_beside(const fs::path& target, fs::path& tmp, std::error_code& ec) {
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The name holds the process id and a per-process counter, so a collision can come only from a
    // leftover file. O_EXCL turns a collision into file_exists, which moves on to the next count,
    // for up to four attempts.
    tmp = target.parent_path() /
          ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
           std::to_string(++counter) + ".tmp");
    UniqueFd f = open_regular(tmp, ec, nullptr, O_WRONLY | O_CREAT | O_EXCL);
    if (f || ec != std::errc::file_exists) return f;
  }
  // After four collisions the last file_exists error stays in ec.
  return {};
}

// The temporary file cannot be made for a reason that writing the file itself may not meet.
bool write_in_place_instead(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::filename_too_long;
}

}  // namespace

std::error_code replace_file(const fs::path& path, std::string_view data) {
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  // A link is written through, and a folder or a device meets the refusal of a plain write.
  if (existed && !S_ISREG(st.st_mode)) return write_all(path, data);
  fs::path tmp;
  std::error_code ec;
  UniqueFd f = open_temp_beside(path, tmp, ec);
  if (!f) return write_in_place_instead(ec) ? write_all(path, data) : ec;
  // The new file takes the old one's permission bits, because the rename replaces the old inode. A
  // path that did not exist keeps the mode the open gave it.
  if (existed) ::fchmod(f.get(), st.st_mode & 07777);
  ec = write_fully(f.get(), data);
  // The close is checked because some write errors surface only there. release hands the
  // descriptor to close so that UniqueFd does not close it again.
  if (!ec && ::close(f.release()) != 0) ec = last_error();
  if (!ec && ::rename(tmp.c_str(), path.c_str()) != 0) ec = last_error();
  // On any failure the temporary file is removed and the old file stays as it was.
  if (ec) ::unlink(tmp.c_str());
  return ec;
}

namespace cmd {

namespace {

bool visible_ascii(const std::string& s) {
  for (unsigned char c : s) {
    // Tab is the only control character allowed, and bytes 127 and above fail. A header holding
    // raw UTF-8 is therefore refused, so paths must arrive percent-encoded.
    if (!((c >= 32 && c <= 126) || c == '\t')) return false;
  }
  return true;
}

// A header that must be there and readable; the error text when it is not.
std::optional<std::string> header_error(const std::string* h, const char* name) {
  if (!h) return std::string("缺少 ") + name;
  if (!visible_ascii(*h)) return std::string("failed to convert header to a str");
  return std::nullopt;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  // An empty string gives no parts rather than one empty part, so empty headers mean zero files.
  // "a,,b" gives three parts, the middle one empty.
  if (s.empty()) return parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = s.find(sep, at);
    parts.push_back(s.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

Answer write_bytes(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return path_error(path, ec);
  PathTurns::Turn turn = write_turns().wait(path);
  if (auto err = replace_file(*p, bytes)) return path_error(path, err);
  return Answer::ok();
}

Answer write_file(const Request& req) {
  const std::string* raw = req.header("x-path");
  if (auto err = header_error(raw, "x-path")) return Answer::fail(*err);
  const std::string path = utf8_lossy(percent_decode(*raw));
  if (!req.body) return Answer::fail("请求体不是二进制");
  return write_bytes(path, *req.body);
}

Answer write_files(const Request& req) {
  const std::string* paths = req.header("x-paths");
  const std::string* sizes = req.header("x-sizes");
  if (auto err = header_error(paths, "x-paths")) return Answer::fail(*err);
  if (auto err = header_error(sizes, "x-sizes")) return Answer::fail(*err);
  if (!req.body) return Answer::fail("请求体不是二进制");
  const auto names = split(*paths, ',');
  const auto counts = split(*sizes, ',');
  std::vector<std::uint64_t> lengths;
  std::uint64_t total = 0;
  for (std::string_view c : counts) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), n);
    // Parsing stops at an empty entry, a non-number, trailing text or an overflow, and the size
    // check below then reports it. For example, "3,x" leaves one length for two counts.
    if (ec != std::errc() || end != c.data() + c.size() || c.empty()) break;
    lengths.push_back(n);
    total += n;
  }
  // For example, x-paths "a,b" with x-sizes "3,5" and an 8-byte body passes; the same headers with
  // a 9-byte body fail.
  if (lengths.size() != counts.size() || names.size() != counts.size() || total != req.body->size())
    return Answer::fail("x-sizes 与请求体不符");
  std::string_view body = *req.body;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each file takes the next lengths[i] bytes. The view is shortened after every write, so it
    // always begins at the current file's bytes.
    Answer a = write_bytes(utf8_lossy(percent_decode(names[i])), body.substr(0, lengths[i]));
    if (a.failed()) return a;
    body.remove_prefix(lengths[i]);
  }
  return Answer::ok();
}

}  // namespace cmd
}  // namespace kv
