#include "drafts.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folders.hpp"
#include "fsops.hpp"
#include "guards.hpp"
#include "textutil.hpp"

namespace kv::cmd {

namespace {

constexpr const char* kNotDraftDir = "不是草稿目录: ";
constexpr const char* kNotInDrafts = "不在草稿目录里: ";

// One DraftEntry, or nothing when the folder holds no readable draft.json.
std::optional<Json> draft_entry(const fs::path& dir) {
  std::string json;
  struct stat st {};
  if (read_all(dir / "draft.json", json, &st) || !S_ISREG(st.st_mode) || !utf8_valid(json)) {
    return std::nullopt;
  }
  Json e = Json::object();
  e["dir"] = dir.string();
  e["json"] = std::move(json);
  e["mtime_ms"] = mtime_ms(st);
  e["cloud"] = text_or_null(read_text_file(dir / "cloud.json"));
  e["trash"] = text_or_null(read_text_file(dir / "trash.json"));
  return e;
}

// Copies a folder tree; the first failure at any depth ends the copy.
std::error_code copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return ec;
  fs::directory_iterator it(from, fs::directory_options::skip_permission_denied, ec);
  if (ec) return ec;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return ec;
    const fs::path target = to / it->path().filename();
    std::error_code tec;
    const bool real_dir = it->is_directory(tec) && !it->is_symlink(tec);
    if (real_dir) {
      ec = copy_tree(it->path(), target);
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return ec;
  }
  return ec;
}

}  // namespace

Answer drafts_root() {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  return Answer::ok(utf8_lossy(root.path.string()));
}

Answer list_drafts() {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  DIR* d = ::opendir(root.path.c_str());
  if (!d) return Answer::fail(error_text(last_error()));
  Json list = Json::array();
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (auto entry = draft_entry(root.path / e->d_name)) list.push_back(std::move(*entry));
  }
  ::closedir(d);
  return Answer::ok(std::move(list));
}

Answer write_text_atomic(const std::string& path, const std::string& content) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return Answer::fail(path + ": " + error_text(ec));
  if (auto err = write_atomic(*p, content, true)) {
    if (!err->at_file) return Answer::fail(error_text(err->ec));
    return Answer::fail(path + ": " + error_text(err->ec));
  }
  return Answer::ok();
}

Answer remove_draft(const std::string& dir) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  if (!draft_dir_ok(root.path, dir)) return Answer::fail(kNotDraftDir + dir);
  std::error_code ec;
  auto p = to_path(dir, ec);
  if (!p) return Answer::fail(error_text(ec));
  if (!fs::exists(fs::symlink_status(*p, ec))) {
    return Answer::fail(error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  fs::remove_all(*p, ec);
  if (ec) return Answer::fail(error_text(ec));
  return Answer::ok();
}

Answer copy_draft(const std::string& src, const std::string& dst) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  if (!draft_dir_ok(root.path, src)) return Answer::fail(kNotDraftDir + src);
  if (!draft_dir_ok(root.path, dst)) return Answer::fail(kNotDraftDir + dst);
  std::error_code ec;
  auto from = to_path(src, ec);
  auto to = from ? to_path(dst, ec) : std::nullopt;
  if (!to) return Answer::fail(error_text(ec));
  if (fs::exists(fs::symlink_status(*to, ec))) return Answer::fail("已存在: " + dst);
  if (auto err = copy_tree(*from, *to)) return Answer::fail(error_text(err));
  return Answer::ok();
}

Answer copy_in_drafts(const std::string& src, const std::string& dst) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  if (!inside_root_ok(root.path, dst)) return Answer::fail(kNotInDrafts + dst);
  std::error_code ec;
  auto to = to_path(dst, ec);
  if (!to) return Answer::fail(dst + ": " + error_text(ec));
  auto from = to_path(src, ec);
  if (!from) return Answer::fail(dst + ": " + error_text(ec));
  if (const fs::path parent = to->parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return Answer::fail(error_text(ec));
  }
  fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
  if (ec) return Answer::fail(dst + ": " + error_text(ec));
  return Answer::ok();
}

Answer remove_in_drafts(const std::string& path) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  if (!inside_root_ok(root.path, path)) return Answer::fail(kNotInDrafts + path);
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return Answer::fail(error_text(ec));
  if (fs::is_directory(*p, ec)) return Answer::fail(kNotInDrafts + path);
  if (::unlink(p->c_str()) != 0 && errno != ENOENT) return Answer::fail(error_text(last_error()));
  return Answer::ok();
}

}  // namespace kv::cmd
