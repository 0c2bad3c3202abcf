// Local drafts through the bridge, as the library and the editor use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "guards.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using kv::Answer;
using kv::Json;
using kvtest::call;
using kvtest::err;
using kvtest::read;
using kvtest::Sandbox;
using kvtest::write;

TEST(DraftsRoot, IsCreatedOnFirstUseAndListsEmpty) {
  Sandbox box;
  ASSERT_FALSE(fs::exists(box.drafts()));
  Answer root = call("drafts_root");
  EXPECT_EQ(root.value, box.drafts().string());
  EXPECT_TRUE(fs::is_directory(box.drafts()));
  fs::remove_all(box.drafts());
  Answer list = call("list_drafts");
  ASSERT_FALSE(list.failed()) << err(list);
  EXPECT_EQ(list.value, Json::array());
  EXPECT_TRUE(fs::is_directory(box.drafts()));
}

TEST(ListDrafts, ReturnsOnlyReadableDraftsWithTheirCompanions) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "a" / "draft.json", R"({"name":"甲"})");
  write(r / "a" / "cloud.json", "");  // empty: "" rather than null
  write(r / "b" / "draft.json", "{}");
  write(r / "b" / "trash.json", R"({"at":1})");
  write(r / "b" / "cloud.json", "\xff\xfe");  // not UTF-8: null
  write(r / "folders.json", "[]");            // a file in the root, not a draft
  fs::create_directories(r / "nodraft");      // no draft.json
  write(r / "badutf8" / "draft.json", "{\"n\":\"\xc3\x28\"}");
  fs::create_directories(r / "dirdraft" / "draft.json");  // draft.json is a folder
  struct timespec times[2] = {{0, 0}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (r / "a" / "draft.json").c_str(), times, 0), 0);

  Answer list = call("list_drafts");
  ASSERT_FALSE(list.failed()) << err(list);
  ASSERT_EQ(list.value.size(), 2u) << list.value.dump();
  std::map<std::string, Json> by_dir;
  for (const auto& e : list.value) by_dir[e["dir"].get<std::string>()] = e;
  const Json& a = by_dir.at((r / "a").string());
  EXPECT_EQ(kv::to_json_text(a), "{\"dir\":" + Json((r / "a").string()).dump() +
                                     ",\"json\":\"{\\\"name\\\":\\\"甲\\\"}\",\"mtime_ms\":"
                                     "1700000000987,\"cloud\":\"\",\"trash\":null}");
  const Json& b = by_dir.at((r / "b").string());
  EXPECT_EQ(b["cloud"], nullptr);
  EXPECT_EQ(b["trash"], R"({"at":1})");
}

TEST(WriteTextAtomic, CreatesTheDraftFolderAndLeavesNoTemporaryFile) {
  Sandbox box;
  const fs::path target = box.drafts() / "new-id" / "draft.json";
  Answer a = call("write_text_atomic", {{"path", target.string()}, {"content", "{\"v\":1}"}});
  ASSERT_FALSE(a.failed()) << err(a);
  EXPECT_EQ(read(target), "{\"v\":1}");
  a = call("write_text_atomic", {{"path", target.string()}, {"content", "中文"}});
  ASSERT_FALSE(a.failed()) << err(a);
  EXPECT_EQ(read(target), "中文");
  EXPECT_FALSE(fs::exists(target.parent_path() / "draft.json.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
}

TEST(WriteTextAtomic, FailuresNameThePathAndKeepTheOldContent) {
  Sandbox box;
  const fs::path dir = box.drafts() / "d";
  write(dir / "draft.json", "old");
  fs::create_directories(dir / "draft.json.tmp");  // the temporary name is blocked by a folder
  Answer a =
      call("write_text_atomic", {{"path", (dir / "draft.json").string()}, {"content", "new"}});
  EXPECT_EQ(err(a), (dir / "draft.json").string() + ": Is a directory");
  EXPECT_EQ(read(dir / "draft.json"), "old");
  // A parent that cannot be created fails with the system text alone.
  write(box.dir() / "file", "x");
  a = call("write_text_atomic",
           {{"path", (box.dir() / "file" / "sub" / "a.json").string()}, {"content", "x"}});
  EXPECT_EQ(err(a), "Not a directory");
}

TEST(WriteTextAtomic, AConcurrentReaderSeesOnlyWholeVersions) {
  Sandbox box;
  const fs::path target = box.drafts() / "d" / "draft.json";
  const std::string v1(300000, 'a'), v2(200000, 'b');
  ASSERT_FALSE(call("write_text_atomic", {{"path", target.string()}, {"content", v1}}).failed());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      const std::string s = read(target);
      if (s != v1 && s != v2) ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 60; ++i) {
    const std::string& v = i % 2 ? v1 : v2;
    ASSERT_FALSE(call("write_text_atomic", {{"path", target.string()}, {"content", v}}).failed());
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
}

TEST(CopyDraft, CopiesTheTreeAndRefusesExistingTargets) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "src" / "draft.json", "{}");
  write(r / "src" / "waveform" / "m1.bin", std::string("\0\x01\x02", 3));
  write(r / "dst" / "keep.txt", "keep");
  const std::string src = (r / "src").string();

  EXPECT_EQ(err(call("copy_draft", {{"src", src}, {"dst", (r / "dst").string()}})),
            "已存在: " + (r / "dst").string());
  EXPECT_EQ(read(r / "dst" / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(r / "dst" / "draft.json"));

  ASSERT_FALSE(call("copy_draft", {{"src", src}, {"dst", (r / "copy").string()}}).failed());
  EXPECT_EQ(read(r / "copy" / "waveform" / "m1.bin"), std::string("\0\x01\x02", 3));
  EXPECT_EQ(read(r / "src" / "draft.json"), "{}");

  const std::pair<std::string, std::string> refused[] = {
      {r.string(), (r / "x").string()},
      {src, (r / "a" / "b").string()},
      {src, (r / ".." / "x").string()},
      {(r / "src" / "waveform").string(), (r / "y").string()},
  };
  for (const auto& [s, d] : refused) {
    const std::string bad = kv::draft_dir_ok(r, s) ? d : s;
    EXPECT_EQ(err(call("copy_draft", {{"src", s}, {"dst", d}})), "不是草稿目录: " + bad);
  }
}

TEST(RemoveDraft, RemovesOneDraftAndNothingElse) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "a" / "draft.json", "{}");
  write(r / "b" / "draft.json", "{}");
  write(box.dir() / "outside" / "precious.txt", "x");
  fs::create_directory_symlink(box.dir() / "outside", r / "link");

  for (const std::string& p : {r.string(), (r / "a" / "sub").string(), (r / "..").string(),
                               r.string() + "/../drafts/a", (r.parent_path() / "x").string()}) {
    EXPECT_EQ(err(call("remove_draft", {{"dir", p}})), "不是草稿目录: " + p);
  }
  EXPECT_EQ(err(call("remove_draft", {{"dir", (r / "missing").string()}})),
            "No such file or directory");
  ASSERT_FALSE(call("remove_draft", {{"dir", (r / "link").string()}}).failed());
  EXPECT_TRUE(fs::exists(box.dir() / "outside" / "precious.txt"));
  ASSERT_FALSE(call("remove_draft", {{"dir", (r / "a").string()}}).failed());
  EXPECT_FALSE(fs::exists(r / "a"));
  EXPECT_TRUE(fs::exists(r / "b" / "draft.json"));
}

TEST(InDrafts, CopyAndRemoveSingleFilesUnderTheGuard) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(box.dir() / "wave.bin", "WAVE");
  write(r / "d" / "draft.json", "{}");
  write(r / "d" / "cloud.json", "{}");
  const std::string src = (box.dir() / "wave.bin").string();

  const std::string dst = (r / "d" / "waveform" / "m.bin").string();
  ASSERT_FALSE(call("copy_in_drafts", {{"src", src}, {"dst", dst}}).failed());
  EXPECT_EQ(read(dst), "WAVE");
  const std::string sneaky = (r / "d" / "x" / ".." / "m.bin").string();
  EXPECT_EQ(err(call("copy_in_drafts", {{"src", src}, {"dst", sneaky}})),
            "不在草稿目录里: " + sneaky);
  const std::string outside = (box.dir() / "m.bin").string();
  EXPECT_EQ(err(call("copy_in_drafts", {{"src", src}, {"dst", outside}})),
            "不在草稿目录里: " + outside);
  EXPECT_FALSE(fs::exists(outside));
  const std::string missing_src = (box.dir() / "none.bin").string();
  EXPECT_EQ(err(call("copy_in_drafts", {{"src", missing_src}, {"dst", dst}})),
            dst + ": No such file or directory");

  ASSERT_FALSE(call("remove_in_drafts", {{"path", (r / "d" / "cloud.json").string()}}).failed());
  EXPECT_FALSE(fs::exists(r / "d" / "cloud.json"));
  EXPECT_FALSE(call("remove_in_drafts", {{"path", (r / "d" / "gone.json").string()}}).failed());
  EXPECT_EQ(err(call("remove_in_drafts", {{"path", (r / "d").string()}})),
            "不在草稿目录里: " + (r / "d").string());
  EXPECT_TRUE(fs::exists(r / "d" / "draft.json"));
  EXPECT_EQ(err(call("remove_in_drafts", {{"path", outside}})), "不在草稿目录里: " + outside);
}

TEST(BadInput, NoPathTextCrashesOrEscapes) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "d" / "draft.json", "{}");
  write(box.dir() / "victim", "x");
  const std::string with_nul = (r / "d").string() + std::string("\0/../../victim", 14);
  const std::string long_name = (r / std::string(10000, 'n')).string();
  fs::current_path(box.dir());  // relative names land in the sandbox
  for (const std::string& p : {with_nul, long_name, std::string("\xff\xfe"), std::string()}) {
    for (const char* cmd : {"remove_draft", "remove_in_drafts", "read_text", "remove_file",
                            "make_dir", "remove_temp_dir", "file_info", "remove_empty_dir"}) {
      Answer a = call(cmd, {{"path", p}, {"dir", p}});
      if (a.failed()) {
        EXPECT_FALSE(a.error().empty()) << cmd;
      }
    }
  }
  for (const std::string& p : {with_nul, long_name, std::string()}) {
    EXPECT_TRUE(call("write_text_atomic", {{"path", p}, {"content", "x"}}).failed());
    EXPECT_TRUE(call("write_text", {{"path", p}, {"content", "x"}}).failed());
  }
  EXPECT_FALSE(fs::exists(box.dir() / ".json.tmp"));  // nothing left beside an empty name
  EXPECT_TRUE(fs::exists(box.dir() / "victim"));
  EXPECT_TRUE(fs::exists(r / "d" / "draft.json"));
}

}  // namespace
