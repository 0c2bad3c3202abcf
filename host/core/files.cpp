/*
 * Implements the general file commands on top of the fsops helpers. Most of them turn the page's
 * path text into a path with to_path, do one file-system action, and report failure as "path:
 * reason" through path_error; some report only error_text. info_of turns every failure into "not
 * there". Export folders live under export_root: make_temp_dir creates a fresh folder there named
 * by the time in milliseconds, and remove_temp_dir removes a tree only when guard_path accepts the
 * path.
 */
#include "files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folders.hpp"
#include "fsops.hpp"
#include "guards.hpp"
#include "textutil.hpp"
#include "tree_ops.hpp"

namespace kv::cmd {

Answer path_error(const std::string& path, const std::error_code& ec) {
  return Answer::fail(path + ": " + error_text(ec));
}

Answer write_text(const std::string& path, const std::string& content) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return path_error(path, ec);
  // This writes in place with truncation, unlike write_bytes: it takes no turn in write_turns, and
  // a failed write can leave a partial file.
  if (auto err = write_all(*p, content)) return path_error(path, err);
  return Answer::ok();
}

Answer read_text(const std::string& path) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return path_error(path, ec);
  std::string text;
  if (auto err = read_all(*p, text)) return path_error(path, err);
  // Text that is not valid UTF-8 fails with illegal_byte_sequence and is reported in the same
  // path-error form as a read failure.
  if (!utf8_valid(text))
    return path_error(path, std::make_error_code(std::errc::illegal_byte_sequence));
  return Answer::ok(std::move(text));
}

Answer read_file(const std::string& path) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return path_error(path, ec);
  std::string bytes;
  if (auto err = read_all(*p, bytes)) return path_error(path, err);
  return Answer::binary(std::move(bytes));
}

namespace {

// Whatever stops the look (absence, no right to look, a path the system cannot take) reads as
// "not there": the callers only ask whether they can use the file.
Json info_of(const std::string& path) {
  Json info = Json::object();
  struct stat st {};
  // A path with an embedded NUL is reported missing rather than being cut short at the NUL by
  // stat.
  const bool exists = path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
  info["exists"] = exists;
  // stat follows links, so a link reports its target's size and time. A missing path gives zeros.
  info["size"] = exists ? static_cast<std::uint64_t>(st.st_size) : std::uint64_t{0};
  info["mtime_ms"] = exists ? mtime_ms(st) : std::uint64_t{0};
  return info;
}

}  // namespace

Answer file_info(const std::string& path) {
  return Answer::ok(info_of(path));
}

Answer file_infos(const std::vector<std::string>& paths) {
  Json all = Json::array();
  for (const auto& p : paths) all.push_back(info_of(p));
  return Answer::ok(std::move(all));
}

Answer make_dir(const std::string& path) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return path_error(path, ec);
  fs::create_directories(*p, ec);
  if (ec) return path_error(path, ec);
  return Answer::ok();
}

Answer remove_empty_dir(const std::string& path) {
  if (path.find('\0') == std::string::npos) ::rmdir(path.c_str());  // every failure is ignored
  return Answer::ok();
}

Answer remove_file(const std::string& path) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return Answer::fail(error_text(ec));
  // A file that is already gone counts as removed, so removing it twice succeeds.
  if (::unlink(p->c_str()) != 0 && errno != ENOENT) return Answer::fail(error_text(last_error()));
  return Answer::ok();
}

Answer make_temp_dir() {
  const std::uint64_t ms = now_ms();
  FolderResult root = export_root();
  if (!root.ok()) return Answer::fail(root.error);
  std::error_code ec;
  fs::create_directories(root.path, ec);
  if (ec) return Answer::fail(error_text(ec));
  // Two exports started in the same millisecond still get folders of their own.
  for (std::uint64_t t = ms;; ++t) {
    const fs::path dir = root.path / std::to_string(t);
    // create_directory returns false with no error when the name already exists, so the loop tries
    // the next number. For example, two calls at 1000 ms produce folders 1000 and 1001. Any other
    // error ends the loop.
    if (fs::create_directory(dir, ec)) return Answer::ok(utf8_lossy(dir.string()));
    if (ec) return Answer::fail(error_text(ec));
  }
}

Answer remove_temp_dir(const std::string& path) {
  FolderResult root = export_root();
  if (!root.ok()) return Answer::fail(root.error);
  // A path that guard_path refuses is answered with an error before anything is removed.
  Guarded g = guard_path(root.path, path, GuardRule::InsideOrRoot, false);
  if (g.verdict == Verdict::Refused) return Answer::fail("拒绝删除缓存目录以外的路径: " + path);
  // Nothing there (not even the export root yet): nothing to remove.
  std::error_code ec = g.ec;
  // Removal goes through the folder handle that guard_path opened, by name within that folder,
  // rather than through the path text again.
  if (g.verdict == Verdict::Ok) ec = remove_tree_at(g.entry.dir.get(), g.entry.name);
  // Absence, whether the guard found it or the removal met it, counts as success.
  if (ec && ec != std::errc::no_such_file_or_directory) return Answer::fail(error_text(ec));
  return Answer::ok();
}

Answer reveal_file(const std::string& path) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return Answer::fail(error_text(ec));
  const fs::path absolute = fs::absolute(*p, ec);
  if (ec) return Answer::fail(error_text(ec));
  // The file manager selects the file; without one, the folder opens in the default handler.
  if (desktop().show_items(file_uri(absolute.string())).empty()) return Answer::ok();
  const std::string err = desktop().open_uri(file_uri(absolute.parent_path().string()));
  if (!err.empty()) return Answer::fail(err);
  return Answer::ok();
}

}  // namespace kv::cmd
