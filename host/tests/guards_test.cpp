// The guards decide what destructive commands may touch; every case here is a way out of the root.
#include <gtest/gtest.h>

#include "fsops.hpp"
#include "guards.hpp"
#include "sandbox.hpp"

namespace {

using kvtest::Sandbox;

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
  std::filesystem::create_directories(box.drafts());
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
  };
  for (const auto& c : cases) {
    const std::string p = expand(c.path, root);
    // The backslash form only looks inside: on Linux it names a sibling of the root.
    const bool backslash = c.path.find('\\') != std::string::npos;
    EXPECT_EQ(kv::draft_dir_ok(box.drafts(), p), c.draft_dir && !backslash) << p;
    EXPECT_EQ(kv::inside_root_ok(box.drafts(), p), c.inside && !backslash) << p;
  }
}

TEST(Guards, SymbolicLinksOutOfTheRootAreRefused) {
  Sandbox box;
  std::filesystem::create_directories(box.drafts());
  std::filesystem::create_directories(box.dir() / "outside" / "sub");
  std::filesystem::create_directory_symlink(box.dir() / "outside", box.drafts() / "link");
  const std::string root = box.drafts().string();
  // The link itself is a direct child and may be removed (removal never follows it)…
  EXPECT_TRUE(kv::draft_dir_ok(box.drafts(), root + "/link"));
  EXPECT_TRUE(kv::inside_root_ok(box.drafts(), root + "/link"));
  // …but nothing reached through it passes.
  EXPECT_FALSE(kv::inside_root_ok(box.drafts(), root + "/link/sub"));
  EXPECT_FALSE(kv::inside_root_ok(box.drafts(), root + "/link/sub/file.txt"));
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
