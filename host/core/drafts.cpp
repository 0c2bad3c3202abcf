/*
 * Commands on local drafts, each resolving the drafts root first. Paths from the page pass
 * guard_path, which yields a directory descriptor and a final name. The work then goes through
 * that pair (fstatat, openat, unlinkat) instead of the full path, so the checked location is the
 * one acted on. Refusals name the offending path, and other failures give the system's error text.
 */
#include "drafts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "draft_listing.hpp"
#include "folders.hpp"
#include "fsops.hpp"
#include "guards.hpp"
#include "json_text.hpp"
#include "textutil.hpp"
#include "tree_ops.hpp"

namespace kv::cmd {

namespace {

constexpr const char* kNotDraftDir = "不是草稿目录: ";
constexpr const char* kNotInDrafts = "不在草稿目录里: ";

// The answer for a path the guard did not let through.
Answer not_guarded(const Guarded& g, const char* refusal, const std::string& path) {
  // Refused means the path breaks the rule, so the fixed refusal plus the path answers; any other
  // verdict carries an OS error.
  if (g.verdict == Verdict::Refused) return Answer::fail(refusal + path);
  return Answer::fail(error_text(g.ec));
}

bool exists_at(const GuardedEntry& e) {
  struct stat st {};
  // Not following the last link means a dangling symlink still counts as existing.
  return ::fstatat(e.dir.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Answer drafts_root() {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  return Answer::ok(utf8_lossy(root.path.string()));
}

Answer list_drafts() {
  // A folder without a readable UTF-8 draft.json writes nothing, so stream_listing leaves it and
  // its comma out.
  return stream_listing([](const fs::path& dir, TextBuffer& text, TextBuffer& out) {
    struct stat st {};
    if (read_into(dir / "draft.json", text, st) || !utf8_valid(text.view())) return;
    begin_entry(dir, out);
    out.append(",\"json\":");
    append_json_string(out, text.view());
    out.append(",\"mtime_ms\":");
    out.append(std::to_string(mtime_ms(st)));
    append_companions(dir, text, out);
    out.push_back('}');
  });
}

Answer write_text_atomic(const std::string& path, const std::string& content) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return Answer::fail(path + ": " + error_text(ec));
  if (auto err = write_atomic(*p, content, true)) {
    // Only an error on the file itself is prefixed with the path.
    if (!err->at_file) return Answer::fail(error_text(err->ec));
    return Answer::fail(path + ": " + error_text(err->ec));
  }
  return Answer::ok();
}

Answer remove_draft(const std::string& dir) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  // DirectChild: only an immediate child of the root can be removed as a whole tree.
  Guarded g = guard_path(root.path, dir, GuardRule::DirectChild, false);
  if (g.verdict != Verdict::Ok) return not_guarded(g, kNotDraftDir, dir);
  if (auto ec = remove_tree_at(g.entry.dir.get(), g.entry.name))
    return Answer::fail(error_text(ec));
  return Answer::ok();
}

Answer copy_draft(const std::string& src, const std::string& dst) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  if (!draft_dir_ok(root.path, src)) return Answer::fail(kNotDraftDir + src);
  Guarded to = guard_path(root.path, dst, GuardRule::DirectChild, false);
  if (to.verdict != Verdict::Ok) return not_guarded(to, kNotDraftDir, dst);
  // The destination must not exist before anything is copied.
  if (exists_at(to.entry)) return Answer::fail("已存在: " + dst);
  Guarded from = guard_path(root.path, src, GuardRule::DirectChild, false);
  if (from.verdict != Verdict::Ok) return not_guarded(from, kNotDraftDir, src);
  const GuardedEntry& f = from.entry;
  // O_NOFOLLOW refuses a symlink in place of the source folder.
  UniqueFd tree(
      ::openat(f.dir.get(), f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!tree) {
    const std::error_code ec = last_error();
    // A failure caused by a link is reported as not a draft folder rather than as the raw errno.
    if (is_link_at(f.dir.get(), f.name)) return Answer::fail(kNotDraftDir + src);
    return Answer::fail(error_text(ec));
  }
  if (auto ec = copy_tree_at(tree.get(), to.entry.dir.get(), to.entry.name))
    return Answer::fail(error_text(ec));
  return Answer::ok();
}

Answer copy_in_drafts(const std::string& src, const std::string& dst) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  Guarded g = guard_path(root.path, dst, GuardRule::Inside, true);
  if (g.verdict != Verdict::Ok) return not_guarded(g, kNotInDrafts, dst);
  const GuardedEntry& e = g.entry;
  std::error_code ec;
  struct stat in_st {
  }, out_st{};
  auto from = to_path(src, ec);
  UniqueFd in = from ? open_regular(*from, ec, &in_st) : UniqueFd();
  // A bad or unopenable source is reported under the destination path.
  if (!in) return Answer::fail(dst + ": " + error_text(ec));
  UniqueFd out = open_copy_target_at(e.dir.get(), e.name, ec);
  if (!out) {
    // A link in the last place would send the copy wherever it points: it is not followed.
    if (is_link_at(e.dir.get(), e.name)) return Answer::fail(kNotInDrafts + dst);
    return Answer::fail(dst + ": " + error_text(ec));
  }
  // The same device and inode means the source and target are one file, and copying it onto itself
  // is refused.
  if (::fstat(out.get(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
      out_st.st_ino == in_st.st_ino) {
    return Answer::fail(dst + ": " + error_text(std::make_error_code(std::errc::file_exists)));
  }
  ec = copy_contents(in.get(), out.get());
  // The descriptor is released and closed by hand so that an error surfacing at close still fails
  // the copy.
  if (!ec && ::close(out.release()) != 0) ec = last_error();
  if (ec) return Answer::fail(dst + ": " + error_text(ec));
  return Answer::ok();
}

Answer remove_in_drafts(const std::string& path) {
  FolderResult root = ::kv::drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  Guarded g = guard_path(root.path, path, GuardRule::Inside, false);
  // A folder on the way that does not exist: neither does the file, which counts as deleted.
  if (g.verdict == Verdict::Failed && g.ec == std::errc::no_such_file_or_directory)
    return Answer::ok();
  if (g.verdict != Verdict::Ok) return not_guarded(g, kNotInDrafts, path);
  const GuardedEntry& e = g.entry;
  struct stat st {};
  // Flag 0 follows links, so a link to a directory is refused as well.
  if (::fstatat(e.dir.get(), e.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
    return Answer::fail(kNotInDrafts + path);
  // A file already gone counts as removed.
  if (::unlinkat(e.dir.get(), e.name.c_str(), 0) != 0 && errno != ENOENT)
    return Answer::fail(error_text(last_error()));
  return Answer::ok();
}

}  // namespace kv::cmd
