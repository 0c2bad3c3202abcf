// Local drafts through the bridge, as the library and the editor use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "fsops.hpp"
#include "guards.hpp"
#include "sandbox.hpp"
#include "textutil.hpp"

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
  // The drafts root starts out absent. Both drafts_root and list_drafts create it, the latter even
  // after it was removed again.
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
  // Only a and b qualify. folders.json is a file, nodraft lacks draft.json, badutf8's draft.json
  // is not valid UTF-8 (\xc3\x28), and dirdraft's draft.json is a folder.
  fs::create_directories(r / "nodraft");      // no draft.json
  write(r / "badutf8" / "draft.json", "{\"n\":\"\xc3\x28\"}");
  fs::create_directories(r / "dirdraft" / "draft.json");  // draft.json is a folder
  // 1700000000 s plus 987654321 ns becomes mtime_ms 1700000000987: the nanoseconds are cut to
  // milliseconds, not rounded.
  struct timespec times[2] = {{0, 0}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (r / "a" / "draft.json").c_str(), times, 0), 0);

  Answer list = call("list_drafts");
  ASSERT_FALSE(list.failed()) << err(list);
  ASSERT_EQ(list.value.size(), 2u) << list.value.dump();
  std::map<std::string, Json> by_dir;
  for (const auto& e : list.value) by_dir[e["dir"].get<std::string>()] = e;
  const Json& a = by_dir.at((r / "a").string());
  // The exact text pins the key order dir, json, mtime_ms, cloud, trash. It also pins an empty
  // cloud.json as "" and an absent trash.json as null.
  EXPECT_EQ(kv::to_json_text(a), "{\"dir\":" + Json((r / "a").string()).dump() +
                                     ",\"json\":\"{\\\"name\\\":\\\"甲\\\"}\",\"mtime_ms\":"
                                     "1700000000987,\"cloud\":\"\",\"trash\":null}");
  const Json& b = by_dir.at((r / "b").string());
  EXPECT_EQ(b["cloud"], nullptr);
  EXPECT_EQ(b["trash"], R"({"at":1})");
}

// A folder name that is not UTF-8 cannot be sent to the page and come back as the same path, so
// that folder is left out; the answer stays valid UTF-8 JSON and lists the other drafts.
TEST(ListDrafts, LeavesOutFoldersWhoseNamesAreNotUtf8) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "ok" / "draft.json", "{}");
  // A lone Latin-1 byte and an invalid two-byte sequence are both dropped. The Chinese name is
  // valid UTF-8 and stays.
  write(r / "caf\xe9" / "draft.json", "{}");
  write(r / "\xc3\x28" / "draft.json", "{}");
  write(r / "中文" / "draft.json", "{}");
  Answer list = call("list_drafts");
  ASSERT_FALSE(list.failed()) << err(list);
  const std::string text = kv::to_json_text(list.value);
  ASSERT_TRUE(kv::utf8_valid(text)) << text;
  std::vector<std::string> dirs;
  for (const auto& e : Json::parse(text)) dirs.push_back(e["dir"].get<std::string>());
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{(r / "ok").string(), (r / "中文").string()}));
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
  // After two writes the folder holds exactly one entry, so no temporary file of any name remains.
  EXPECT_FALSE(fs::exists(target.parent_path() / "draft.json.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
}

TEST(WriteTextAtomic, FailuresNameThePathAndKeepTheOldContent) {
  Sandbox box;
  const fs::path dir = box.drafts() / "d";
  write(dir / "draft.json", "old");
  // The error names the target, not the blocked temporary path, and the old content survives.
  fs::create_directories(dir / "draft.json.tmp");  // the temporary name is blocked by a folder
  Answer a =
      call("write_text_atomic", {{"path", (dir / "draft.json").string()}, {"content", "new"}});
  EXPECT_EQ(err(a), (dir / "draft.json").string() + ": Is a directory");
  EXPECT_EQ(read(dir / "draft.json"), "old");
  // A parent that cannot be created fails with the system text alone.
  write(box.dir() / "file", "x");
  // The parent "file" is a regular file, so creating "sub" under it fails with ENOTDIR's text.
  a = call("write_text_atomic",
           {{"path", (box.dir() / "file" / "sub" / "a.json").string()}, {"content", "x"}});
  EXPECT_EQ(err(a), "Not a directory");
}

// Passes every call through and notes it with the file it touched, as /proc names it.
struct RecordingOps : kv::FileOps {
  // Mutable because the overridden calls are const.
  mutable std::vector<std::string> calls;
  // -1 never matches: `fsyncs` starts at 0 and only grows.
  int fail_fsync = -1;  // the number of the fsync call that fails, counting from 0
  mutable int fsyncs = 0;
  static std::string name_of(int fd) {
    // Reads the /proc/self/fd link so a folder's descriptor shows as its name. The final fsync
    // therefore appears as "fsync d".
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string();
  }
  ssize_t write(int fd, const void* data, std::size_t n) const override {
    calls.push_back("write " + name_of(fd));
    return kv::FileOps::write(fd, data, n);
  }
  int fsync(int fd) const override {
    calls.push_back("fsync " + name_of(fd));
    // Post-increment compares the count before this call, so `fail_fsync = 0` fails the very first
    // fsync.
    if (fsyncs++ == fail_fsync) {
      errno = EIO;
      return -1;
    }
    return kv::FileOps::fsync(fd);
  }
  int rename(const char* from, const char* to) const override {
    calls.push_back("rename " + fs::path(from).filename().string() + " " +
                    fs::path(to).filename().string());
    return kv::FileOps::rename(from, to);
  }
};

// Killing the process cannot show a missing flush; the order of the calls can: the new content is
// on disk before the rename makes it the file, and the rename is on disk before success.
TEST(WriteTextAtomic, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  Sandbox box;
  const fs::path target = box.drafts() / "d" / "draft.json";
  RecordingOps ops;
  // An empty result means success. The expected order is: write the temporary file, flush it,
  // rename it into place, then flush the folder.
  ASSERT_FALSE(kv::write_atomic(target, "{\"v\":1}", true, ops));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"write draft.json.tmp", "fsync draft.json.tmp",
                                                 "rename draft.json.tmp draft.json", "fsync d"}));
  EXPECT_EQ(read(target), "{\"v\":1}");

  RecordingOps failing;  // a flush that fails leaves the old file and no temporary one
  failing.fail_fsync = 0;
  // The first fsync, on the temporary file, fails, so the rename never happens and the temporary
  // file is removed.
  auto err = kv::write_atomic(target, "new", true, failing);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->ec, std::errc::io_error);
  EXPECT_EQ(read(target), "{\"v\":1}");
  EXPECT_FALSE(fs::exists(target.parent_path() / "draft.json.tmp"));
}

TEST(WriteTextAtomic, AConcurrentReaderSeesOnlyWholeVersions) {
  Sandbox box;
  const fs::path target = box.drafts() / "d" / "draft.json";
  // The two versions differ in both size and bytes, so any mix or truncation matches neither.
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
    // Even rounds write v2 and odd rounds v1, so the content alternates starting from the v1
    // already there.
    const std::string& v = i % 2 ? v1 : v2;
    ASSERT_FALSE(call("write_text_atomic", {{"path", target.string()}, {"content", v}}).failed());
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // At least one read happened, so the zero torn count is not vacuous.
  EXPECT_GT(reads, 0);
}

TEST(CopyDraft, CopiesTheTreeAndRefusesExistingTargets) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "src" / "draft.json", "{}");
  write(r / "src" / "waveform" / "m1.bin", std::string("\0\x01\x02", 3));
  write(r / "dst" / "keep.txt", "keep");
  const std::string src = (r / "src").string();

  // An existing target is refused with the 已存在 text, and its contents are left untouched.
  EXPECT_EQ(err(call("copy_draft", {{"src", src}, {"dst", (r / "dst").string()}})),
            "已存在: " + (r / "dst").string());
  EXPECT_EQ(read(r / "dst" / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(r / "dst" / "draft.json"));

  ASSERT_FALSE(call("copy_draft", {{"src", src}, {"dst", (r / "copy").string()}}).failed());
  EXPECT_EQ(read(r / "copy" / "waveform" / "m1.bin"), std::string("\0\x01\x02", 3));
  EXPECT_EQ(read(r / "src" / "draft.json"), "{}");

  // Refused pairs: the root itself as the source, a nested target, a target reached through "..",
  // and a source that is a subfolder of a draft.
  const std::pair<std::string, std::string> refused[] = {
      {r.string(), (r / "x").string()},
      {src, (r / "a" / "b").string()},
      {src, (r / ".." / "x").string()},
      {(r / "src" / "waveform").string(), (r / "y").string()},
  };
  for (const auto& [s, d] : refused) {
    // The message names the source if it fails draft_dir_ok, otherwise the target.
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

  // None of these is a single folder directly under the root. The "/../drafts/a" spelling is
  // refused even though it leads back to a.
  for (const std::string& p : {r.string(), (r / "a" / "sub").string(), (r / "..").string(),
                               r.string() + "/../drafts/a", (r.parent_path() / "x").string()}) {
    EXPECT_EQ(err(call("remove_draft", {{"dir", p}})), "不是草稿目录: " + p);
  }
  // A well-formed but absent draft fails with the system text alone, without the path.
  EXPECT_EQ(err(call("remove_draft", {{"dir", (r / "missing").string()}})),
            "No such file or directory");
  // The link is removed as a draft entry; the folder it points to keeps its file.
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
  // The missing waveform folder under d is created by the copy.
  ASSERT_FALSE(call("copy_in_drafts", {{"src", src}, {"dst", dst}}).failed());
  EXPECT_EQ(read(dst), "WAVE");
  // A ".." inside the path is refused even though it would resolve within d.
  const std::string sneaky = (r / "d" / "x" / ".." / "m.bin").string();
  EXPECT_EQ(err(call("copy_in_drafts", {{"src", src}, {"dst", sneaky}})),
            "不在草稿目录里: " + sneaky);
  const std::string outside = (box.dir() / "m.bin").string();
  EXPECT_EQ(err(call("copy_in_drafts", {{"src", src}, {"dst", outside}})),
            "不在草稿目录里: " + outside);
  EXPECT_FALSE(fs::exists(outside));
  const std::string missing_src = (box.dir() / "none.bin").string();
  // A missing source is reported under the target's path.
  EXPECT_EQ(err(call("copy_in_drafts", {{"src", missing_src}, {"dst", dst}})),
            dst + ": No such file or directory");

  ASSERT_FALSE(call("remove_in_drafts", {{"path", (r / "d" / "cloud.json").string()}}).failed());
  EXPECT_FALSE(fs::exists(r / "d" / "cloud.json"));
  // Removing a file that is already gone succeeds.
  EXPECT_FALSE(call("remove_in_drafts", {{"path", (r / "d" / "gone.json").string()}}).failed());
  // The draft folder itself is not a single file inside it.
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
  // The count 14 includes the embedded NUL, so the traversal after it is part of the text.
  const std::string with_nul = (r / "d").string() + std::string("\0/../../victim", 14);
  const std::string long_name = (r / std::string(10000, 'n')).string();
  const std::string not_utf8 = "\xff\xfe";
  // Makes the relative names "\xff\xfe" and "" resolve inside the sandbox.
  fs::current_path(box.dir());  // relative names land in the sandbox
  const char* commands[] = {"remove_draft", "remove_in_drafts", "read_text", "remove_file",
                            "make_dir",     "remove_temp_dir",  "file_info", "remove_empty_dir"};
  const std::string ok = "<ok>", too_long = "File name too long";
  const std::string missing = "No such file or directory", invalid = "Invalid argument";
  // One expected answer per command above, in that order: a wrong success fails as surely as a
  // wrong refusal.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {with_nul,
       {"不是草稿目录: " + with_nul, "不在草稿目录里: " + with_nul, with_nul + ": " + invalid,
        invalid, with_nul + ": " + invalid, "拒绝删除缓存目录以外的路径: " + with_nul, ok, ok}},
      {long_name,
       {too_long, too_long, long_name + ": " + too_long, too_long, long_name + ": " + too_long,
        "拒绝删除缓存目录以外的路径: " + long_name, ok, ok}},
      {not_utf8,
       {"不是草稿目录: " + not_utf8, "不在草稿目录里: " + not_utf8, not_utf8 + ": " + missing, ok,
        ok, "拒绝删除缓存目录以外的路径: " + not_utf8, ok, ok}},
      {"",
       {"不是草稿目录: ", "不在草稿目录里: ", ": " + missing, missing, ": " + missing,
        "拒绝删除缓存目录以外的路径: ", ok, ok}},
  };
  for (const auto& [p, expected] : cases) {
    for (std::size_t i = 0; i < std::size(commands); ++i) {
      // Both keys are sent, so each command finds `p` whichever one it reads. The size is printed
      // rather than `p` because `p` may hold a NUL or bytes that are not UTF-8.
      EXPECT_EQ(err(call(commands[i], {{"path", p}, {"dir", p}})), expected[i])
          << commands[i] << " " << p.size();
    }
  }
  EXPECT_FALSE(fs::exists(box.dir() / not_utf8));  // made, then removed as an empty folder
  // Both writers fail for these three. not_utf8 is left out because it is a usable relative name.
  for (const std::string& p : {with_nul, long_name, std::string()}) {
    EXPECT_TRUE(call("write_text_atomic", {{"path", p}, {"content", "x"}}).failed());
    EXPECT_TRUE(call("write_text", {{"path", p}, {"content", "x"}}).failed());
  }
  EXPECT_FALSE(fs::exists(box.dir() / ".json.tmp"));  // nothing left beside an empty name
  // Neither the file beyond the traversal nor the draft was touched by any command.
  EXPECT_TRUE(fs::exists(box.dir() / "victim"));
  EXPECT_TRUE(fs::exists(r / "d" / "draft.json"));
}

}  // namespace
