// Every guarded command against every way a path text can lead out of its root or onto
// something other than what was checked: each row runs in a fresh sandbox holding a folder and a
// file outside the root, and links inside the root that point at them (and at nothing).
#include <gtest/gtest.h>

#include <vector>

#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using kv::Json;
using kvtest::call;
using kvtest::err;
using kvtest::read;
using kvtest::Sandbox;
using kvtest::write;

constexpr const char* kNotDraftDir = "不是草稿目录: ";
constexpr const char* kNotInDrafts = "不在草稿目录里: ";
constexpr const char* kNotTemp = "拒绝删除缓存目录以外的路径: ";

// Inside each root: "d" (a draft with draft.json), "ldir" -> the outside folder, "lfile" -> the
// outside file, "dangling" -> a name that does not exist (outside).
struct World {
  Sandbox box;
  fs::path outside_dir() const { return box.dir() / "outside"; }
  fs::path outside_file() const { return box.dir() / "outside.txt"; }
  fs::path nowhere() const { return box.dir() / "nowhere.txt"; }

  World() {
    write(outside_dir() / "precious.txt", "precious");
    write(outside_file(), "outside");
    write(box.dir() / "src.bin", "SRC");
    for (const fs::path& r : {box.drafts(), box.exports()}) {
      write(r / "d" / "draft.json", "{}");
      fs::create_directory_symlink(outside_dir(), r / "ldir");
      fs::create_symlink(outside_file(), r / "lfile");
      fs::create_symlink(nowhere(), r / "dangling");
    }
  }

  // Nothing outside the roots was changed or created.
  void expect_outside_intact(const std::string& row) const {
    EXPECT_EQ(read(outside_dir() / "precious.txt"), "precious") << row;
    EXPECT_EQ(read(outside_file()), "outside") << row;
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere()))) << row;
  }
};

struct Row {
  const char* command;
  const char* root;      // "drafts" or "exports": which root {R} stands for
  const char* path;      // the guarded argument; {R} is replaced by the root's text
  const char* expected;  // "<ok>", "GUARD" (the command's refusal + the text as sent) or an error
  const char* gone;      // a name inside the root that must no longer exist afterwards, or ""
  const char* kept;      // a name inside the root that must still exist afterwards, or ""
};

std::string expand(const std::string& tmpl, const std::string& root) {
  std::string s = tmpl;
  for (auto at = s.find("{R}"); at != std::string::npos; at = s.find("{R}")) s.replace(at, 3, root);
  return s;
}

std::string refusal(const std::string& command) {
  if (command == "remove_temp_dir") return kNotTemp;
  if (command == "remove_draft" || command.starts_with("copy_draft")) return kNotDraftDir;
  return kNotInDrafts;
}

kv::Answer run(const Row& row, const std::string& path, const World& w) {
  const std::string cmd = row.command;
  const std::string fresh = (w.box.drafts() / "fresh").string();
  const std::string d = (w.box.drafts() / "d").string();
  if (cmd == "copy_draft.src") return call("copy_draft", {{"src", path}, {"dst", fresh}});
  if (cmd == "copy_draft.dst") return call("copy_draft", {{"src", d}, {"dst", path}});
  if (cmd == "copy_in_drafts")
    return call("copy_in_drafts", {{"src", (w.box.dir() / "src.bin").string()}, {"dst", path}});
  if (cmd == "remove_draft") return call(cmd, {{"dir", path}});
  return call(cmd, {{"path", path}});
}

// Links as the last component are removed as links, never followed; "." and ".." are refused;
// repeated and trailing separators name the same entry as without them.
const Row kRows[] = {
    {"remove_draft", "drafts", "{R}/ldir/", "<ok>", "ldir", "d"},
    {"remove_draft", "drafts", "{R}//ldir//", "<ok>", "ldir", "d"},
    {"remove_draft", "drafts", "{R}/.", "GUARD", "", "d"},
    {"remove_draft", "drafts", "{R}/d/..", "GUARD", "", "d"},
    {"remove_draft", "drafts", "{R}/ldir", "<ok>", "ldir", "d"},
    {"remove_draft", "drafts", "{R}/lfile/", "<ok>", "lfile", "d"},
    {"remove_draft", "drafts", "{R}/dangling/", "<ok>", "dangling", "d"},
    {"remove_draft", "drafts", "{R}", "GUARD", "", "d"},
    {"remove_draft", "drafts", "{R}/", "GUARD", "", "d"},

    {"remove_temp_dir", "exports", "{R}/ldir/", "<ok>", "ldir", "d"},
    {"remove_temp_dir", "exports", "{R}//ldir//", "<ok>", "ldir", "d"},
    {"remove_temp_dir", "exports", "{R}/.", "GUARD", "", "d"},
    {"remove_temp_dir", "exports", "{R}/d/.", "GUARD", "", "d/draft.json"},
    {"remove_temp_dir", "exports", "{R}/d/..", "GUARD", "", "d"},
    {"remove_temp_dir", "exports", "{R}/ldir", "<ok>", "ldir", "d"},
    {"remove_temp_dir", "exports", "{R}/ldir/precious.txt", "GUARD", "", "ldir"},
    {"remove_temp_dir", "exports", "{R}/lfile/", "<ok>", "lfile", "d"},
    {"remove_temp_dir", "exports", "{R}/dangling", "<ok>", "dangling", "d"},
    {"remove_temp_dir", "exports", "{R}/", "<ok>", "", ""},  // the root itself: every folder

    {"copy_in_drafts", "drafts", "{R}/ldir/", "GUARD", "", "ldir"},
    {"copy_in_drafts", "drafts", "{R}//d//m.bin", "<ok>", "", "d/m.bin"},
    {"copy_in_drafts", "drafts", "{R}/d/.", "GUARD", "", "d/draft.json"},
    {"copy_in_drafts", "drafts", "{R}/d/../m.bin", "GUARD", "", "d"},
    {"copy_in_drafts", "drafts", "{R}/lfile", "GUARD", "", "lfile"},
    {"copy_in_drafts", "drafts", "{R}/dangling", "GUARD", "", "dangling"},
    {"copy_in_drafts", "drafts", "{R}/ldir/m.bin", "GUARD", "", "ldir"},
    {"copy_in_drafts", "drafts", "{R}", "GUARD", "", "d"},

    {"remove_in_drafts", "drafts", "{R}/lfile/", "<ok>", "lfile", "d"},
    {"remove_in_drafts", "drafts", "{R}//dangling", "<ok>", "dangling", "d"},
    {"remove_in_drafts", "drafts", "{R}/d/draft.json/.", "GUARD", "", "d/draft.json"},
    {"remove_in_drafts", "drafts", "{R}/d/..", "GUARD", "", "d"},
    {"remove_in_drafts", "drafts", "{R}/ldir", "GUARD", "", "ldir"},
    {"remove_in_drafts", "drafts", "{R}/ldir/precious.txt", "GUARD", "", "ldir"},
    {"remove_in_drafts", "drafts", "{R}/", "GUARD", "", "d"},

    {"copy_draft.src", "drafts", "{R}/ldir", "GUARD", "fresh", "ldir"},
    {"copy_draft.src", "drafts", "{R}/ldir/", "GUARD", "fresh", "ldir"},
    {"copy_draft.src", "drafts", "{R}/.", "GUARD", "fresh", "d"},
    {"copy_draft.src", "drafts", "{R}//d//", "<ok>", "", "fresh/draft.json"},
    {"copy_draft.dst", "drafts", "{R}/dangling", "已存在: {R}/dangling", "", "dangling"},
    {"copy_draft.dst", "drafts", "{R}/ldir/", "已存在: {R}/ldir/", "", "ldir"},
    {"copy_draft.dst", "drafts", "{R}/.", "GUARD", "", "d"},
    {"copy_draft.dst", "drafts", "{R}", "GUARD", "", "d"},
};

TEST(PathGuards, EveryGuardedCommandUsesExactlyThePathItChecked) {
  for (const Row& row : kRows) {
    World w;
    const fs::path root = std::string(row.root) == "drafts" ? w.box.drafts() : w.box.exports();
    const std::string path = expand(row.path, root.string());
    const std::string label = std::string(row.command) + " " + row.path;
    const std::string expected = std::string(row.expected) == "GUARD"
                                     ? refusal(row.command) + path
                                     : expand(row.expected, root.string());
    EXPECT_EQ(err(run(row, path, w)), expected) << label;
    w.expect_outside_intact(label);
    if (*row.gone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / row.gone))) << label;
    }
    if (*row.kept) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(root / row.kept))) << label;
    }
  }
}

// The root's own contents are what "the root itself" removes, and nothing through its links.
TEST(PathGuards, RemovingTheTemporaryRootLeavesWhatItsLinksPointAt) {
  World w;
  ASSERT_EQ(err(call("remove_temp_dir", {{"path", w.box.exports().string()}})), "<ok>");
  EXPECT_FALSE(fs::exists(w.box.exports()));
  w.expect_outside_intact("root");
}

}  // namespace
