// The guards decide what destructive commands may touch; every case here is a way out of the root.
#include <gtest/gtest.h>

#include "fsops.hpp"
#include "guards.hpp"
#include "sandbox.hpp"

namespace {

using kvtest::Sandbox;
namespace fs = std::filesystem;

struct GuardCase {
  std::string path;  // relative to the drafts root's text; "{R}" stands for the root
  bool draft_dir;    // expected verdict of the draft-directory guard
  bool inside;       // expected verdict of the inside-drafts guard
};

std::string expand(const std::string& tmpl, const std::string& root) {
  std::string s = tmpl;
  for (auto at = s.find("{R}"); at != std::string::npos; at = s.find("{R}")) s.replace(at, 3, root);
  return s;
}

TEST(Guards, ComparePathsComponentByComponent) {
  Sandbox box;
  fs::create_directories(box.drafts());
  const std::string root = box.drafts().string();
  std::string upper = root;
  upper.back() = 'S';  // ".../draftS": same letters, other case
  const GuardCase cases[] = {
      {"{R}/abc", true, true},        {"{R}/abc/", true, true},
      {"{R}\\abc", true, true},  // textually a child; see the backslash case below for Linux
      {"{R}", false, true},           {"{R}/abc/draft.json", false, true},
      {"{R}/a/b", false, true},       {"{R}/..", false, false},
      {"{R}/../x", false, false},     {"{R}/a..b", false, false},
      {"{R}/a..b/f", false, false},   {"{R}x/abc", false, false},
      {upper + "/abc", false, false}, {"relative/abc", false, false},
      {"/abc", false, false},         {"", false, false},
      {"{R}//abc//", true, true},     {"{R}/.", false, false},
      {"{R}/abc/.", false, false},    {"{R}/./abc", false, false},
  };
  for (const auto& c : cases) {
    const std::string p = expand(c.path, root);
    // The backslash form only looks inside: on Linux it names a sibling of the root.
    const bool backslash = c.path.find('\\') != std::string::npos;
    EXPECT_EQ(kv::draft_dir_ok(box.drafts(), p), c.draft_dir && !backslash) << p;
    EXPECT_EQ(kv::inside_root_ok(box.drafts(), p), c.inside && !backslash) << p;
  }
}

TEST(Guards, AWayThroughALinkIsRefusedAndALinkAtTheEndIsTheEntryItself) {
  Sandbox box;
  const fs::path root = box.drafts();
  fs::create_directories(root);
  fs::create_directories(box.dir() / "outside" / "sub");
  fs::create_directory_symlink(box.dir() / "outside", root / "link");
  kv::GuardedEntry e;
  std::error_code ec;
  using V = std::vector<std::string>;
  EXPECT_EQ(kv::open_entry(root, V{"link", "sub"}, false, e, ec), kv::Reach::ThroughLink);
  EXPECT_EQ(kv::open_entry(root, V{"link", "sub", "f"}, false, e, ec), kv::Reach::ThroughLink);
  EXPECT_EQ(kv::open_entry(root, V{"link", "made", "f"}, true, e, ec), kv::Reach::ThroughLink);
  EXPECT_FALSE(fs::exists(box.dir() / "outside" / "made"));
  ASSERT_EQ(kv::open_entry(root, V{"link"}, false, e, ec), kv::Reach::Ok);
  EXPECT_EQ(e.name, "link");
  EXPECT_TRUE(kv::is_link_at(e.dir.get(), e.name));
  ASSERT_EQ(kv::open_entry(root, V{"new", "deep", "f"}, true, e, ec), kv::Reach::Ok);
  EXPECT_TRUE(fs::is_directory(root / "new" / "deep"));
  EXPECT_EQ(kv::open_entry(root, V{"none", "f"}, false, e, ec), kv::Reach::Failed);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(kv::open_entry(root, V{std::string("a\0b", 3)}, false, e, ec), kv::Reach::Failed);
  EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST(Guards, TemporaryNameReplacesTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/draft.json", "/d/draft.json.tmp"}, {"/d/folders.json", "/d/folders.json.tmp"},
      {"/d/notes.txt", "/d/notes.json.tmp"},  {"/d/readme", "/d/readme.json.tmp"},
      {"/d/.hidden", "/d/.hidden.json.tmp"},  {"/d/a.b.c", "/d/a.b.json.tmp"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kv::temp_name(in).string(), out) << in;
}

}  // namespace
