// General file services, temporary export folders, the sign-in file and the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

#include "fd.hpp"
#include "platform.hpp"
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

// Builds a write_file request directly, so a test can leave out the x-path header, the body or the
// JSON args independently; an empty optional header adds no header at all.
Answer write_file(std::optional<std::string> header, std::optional<std::string> body,
                  std::optional<Json> args = std::nullopt) {
  kv::Request req;
  req.name = "write_file";
  if (header) req.headers.emplace_back("x-path", *header);
  req.body = std::move(body);
  req.args = std::move(args);
  kv::Context ctx;
  return kv::dispatch(req, ctx);
}

// Percent-encodes every byte except what isalnum accepts and "-", "_" and ".", with upper-case
// hex; for example "/" (0x2F) gives "%2F" from hex[2] and hex[15].
std::string encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes above 0x7F non-negative, both for isalnum and for the
  // shifts that index hex.
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(WriteFile, DecodesThePathHeaderAndWritesTheBytes) {
  Sandbox box;
  const std::string dir = box.dir().string();
  // Each header is an encoded sandbox prefix plus a tail that tests one decoding rule: escapes of
  // a non-ASCII name, malformed escapes ("%zz", a trailing "%4") kept as literal text, lower-case
  // hex, and a lone 0xFF byte, which the expected name shows as the three-byte UTF-8 replacement
  // character.
  struct Case {
    std::string header;
    std::string expected_path;
  } cases[] = {
      {encode(dir + "/") + "C%3A%5Cx%5C%E4%B8%AD.png", dir + "/C:\\x\\中.png"},
      {encode(dir + "/") + "a%zz%4", dir + "/a%zz%4"},
      {encode(dir + "/") + "%e4%b8%ad%2Fno", dir + "/中/no"},  // lower-case hex; missing parent
      {encode(dir + "/") + "bad%FF.bin", dir + "/bad\xEF\xBF\xBD.bin"},
  };
  // The bytes hold a NUL, 0xFF and CR LF, so the file must keep the body unchanged; the explicit
  // length is needed because the literal starts with a NUL.
  const std::string bytes("\x00\x01\xff\r\n", 5);
  for (const auto& c : cases) {
    Answer a = write_file(c.header, bytes);
    // Only the lower-case case ends in "/no": its decoded "%2F" puts the file under a folder that
    // does not exist, so the system error text prefixed with the decoded path is expected instead
    // of a file.
    if (c.expected_path.ends_with("/no")) {
      EXPECT_EQ(err(a), c.expected_path + ": No such file or directory");
      continue;
    }
    ASSERT_FALSE(a.failed()) << err(a);
    EXPECT_EQ(read(c.expected_path), bytes) << c.header;
  }
}

TEST(WriteFile, RefusesMissingOrUnreadableHeadersAndJsonBodies) {
  Sandbox box;
  const std::string target = encode((box.dir() / "x.bin").string());
  // Without the header the request fails whether the body is bytes or the args carry a path, so a
  // JSON path never stands in for the header.
  EXPECT_EQ(err(write_file(std::nullopt, "body")), "缺少 x-path");
  EXPECT_EQ(err(write_file(std::nullopt, std::nullopt, Json{{"path", "/tmp/x"}})), "缺少 x-path");
  // A raw non-ASCII header is refused before any percent-decoding happens.
  EXPECT_EQ(err(write_file("/tmp/中.png", "body")), "failed to convert header to a str");
  // JSON args with no byte body are refused even with a valid header; the check that follows shows
  // none of the refused requests created the file.
  EXPECT_EQ(err(write_file(target, std::nullopt, Json{{"path", "/tmp/x"}})), "请求体不是二进制");
  EXPECT_FALSE(fs::exists(box.dir() / "x.bin"));
  // An empty body still counts as a body and creates a zero-length file.
  ASSERT_FALSE(write_file(target, "").failed());
  EXPECT_TRUE(fs::exists(box.dir() / "x.bin"));
}

TEST(TextAndBinaryFiles, RoundTripAndReportFailuresWithThePath) {
  Sandbox box;
  const std::string p = (box.dir() / "a.txt").string();
  // CR LF and non-ASCII text come back byte for byte, so no newline translation happens in either
  // direction.
  ASSERT_FALSE(call("write_text", {{"path", p}, {"content", "第一行\r\n"}}).failed());
  EXPECT_EQ(call("read_text", {{"path", p}}).value, "第一行\r\n");
  const std::string nodir = (box.dir() / "nodir" / "a.txt").string();
  EXPECT_EQ(err(call("write_text", {{"path", nodir}, {"content", "x"}})),
            nodir + ": No such file or directory");
  EXPECT_EQ(err(call("read_text", {{"path", nodir}})), nodir + ": No such file or directory");
  // The byte 0xE9 alone is not valid UTF-8, so read_text fails; only the path prefix of the error
  // text is checked.
  write(box.dir() / "latin1.txt", "caf\xe9");
  EXPECT_TRUE(err(call("read_text", {{"path", (box.dir() / "latin1.txt").string()}}))
                  .starts_with((box.dir() / "latin1.txt").string() + ": "));

  // An empty file reads as a binary answer with empty bytes, not as a failure or null.
  write(box.dir() / "empty.bin", "");
  Answer empty = call("read_file", {{"path", (box.dir() / "empty.bin").string()}});
  EXPECT_EQ(empty.type, Answer::Type::Binary);
  EXPECT_EQ(empty.bytes, "");
  EXPECT_EQ(err(call("read_file", {{"path", box.dir().string()}})),
            box.dir().string() + ": Is a directory");
}

// Runs a command on another thread. One that blocks on a FIFO is reported and then released by
// opening the FIFOs' writing ends, so a fault fails the test rather than hanging it.
Answer call_beside_fifos(const std::vector<fs::path>& fifos, const std::string& name,
                         const Json& args, bool& blocked) {
  // The command runs on its own thread so this one can watch it; the lambda holds name and args by
  // reference, which stay valid because answer.get() runs before returning.
  auto answer = std::async(std::launch::async, [&] { return call(name, args); });
  // Ten seconds without an answer marks the command as blocked; the loop below then frees it.
  blocked = answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  std::vector<kv::UniqueFd> readers;  // kept open until the end: a writer must not meet none
  // Every 50 ms while unanswered, each FIFO gets a reader first, so the non-blocking writer's open
  // finds one and succeeds; the writer closes at once, so a reader blocked on the FIFO sees end of
  // file.
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& f : fifos) {
      readers.emplace_back(::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      kv::UniqueFd writer(::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
  return answer.get();
}

// A FIFO where a file is meant would stop every synchronous command behind the one reading it.
TEST(TextAndBinaryFiles, ReadsRefuseWhatIsNotARegularFileWithoutWaiting) {
  Sandbox box;
  const fs::path fifo = box.dir() / "pipe";
  // The "ok" draft has a real draft.json but a FIFO cloud.json, and draft "f" has a FIFO in place
  // of its draft.json.
  write(box.drafts() / "ok" / "draft.json", "{}");
  fs::create_directories(box.drafts() / "f");
  const std::vector<fs::path> fifos = {fifo, box.drafts() / "f" / "draft.json",
                                       box.drafts() / "ok" / "cloud.json",
                                       box.data() / "auth.json"};
  for (const auto& f : fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0) << f;
  // KVCUT_SELFTEST names the FIFO, so selftest_config meets one too.
  setenv("KVCUT_SELFTEST", fifo.c_str(), 1);
  const std::string p = fifo.string();
  // The expected listing holds only the "ok" draft, with cloud null because its cloud.json is a
  // FIFO; mtime_ms is zeroed on both sides.
  const Json list = Json::array({{{"dir", (box.drafts() / "ok").string()},
                                  {"json", "{}"},
                                  {"mtime_ms", 0},
                                  {"cloud", nullptr},
                                  {"trash", nullptr}}});
  const struct {
    const char* name;
    Json args;
    std::string expected;  // the error text, or the value as JSON
  } cases[] = {
      {"read_text", {{"path", p}}, p + ": Invalid argument"},
      {"read_file", {{"path", p}}, p + ": Invalid argument"},
      {"write_text", {{"path", p}, {"content", "x"}}, p + ": No such device or address"},
      {"auth_load", Json::object(), "null"},
      {"selftest_config", Json::object(), "null"},
      {"list_drafts", Json::object(), list.dump()},
  };
  // The write_text text is the one a non-blocking open for writing gives when a FIFO has no
  // reader, while both reads expect the invalid-argument text.
  for (const auto& c : cases) {
    bool blocked = false;
    Answer a = call_beside_fifos(fifos, c.name, c.args, blocked);
    EXPECT_FALSE(blocked) << c.name;
    // Zeroing mtime_ms in every listed entry keeps the comparison free of the real file time.
    if (a.value.is_array())
      for (auto& e : a.value) e["mtime_ms"] = 0;
    // A failure compares its error text and a success its value dumped as JSON, matching the
    // expected column.
    EXPECT_EQ(a.failed() ? a.error() : a.value.dump(), c.expected) << c.name;
  }
}

TEST(FileInfo, ReportsSizeAndTimeOrAbsence) {
  Sandbox box;
  write(box.dir() / "f", std::string(1234, 'x'));
  Answer a = call("file_info", {{"path", (box.dir() / "f").string()}});
  EXPECT_EQ(a.value["exists"], true);
  EXPECT_EQ(a.value["size"], 1234u);
  EXPECT_GT(a.value["mtime_ms"].get<std::uint64_t>(), 1600000000000u);
  Answer missing = call("file_info", {{"path", (box.dir() / "none").string()}});
  // An absent file is not an error: it answers exists false with zero size and time, in that key
  // order.
  EXPECT_EQ(kv::to_json_text(missing.value), R"({"exists":false,"size":0,"mtime_ms":0})");
}

// The batch answers exactly what file_info answers for each path, in order, whatever stops a look.
TEST(FileInfo, ManyPathsAnswerInOrderAsOneByOne) {
  Sandbox box;
  write(box.dir() / "a", std::string(10, 'x'));
  write(box.dir() / "shut" / "b", "yy");
  // With no permissions on "shut", the file "b" beneath it cannot be reached by a normal user; the
  // last line restores owner rights.
  fs::permissions(box.dir() / "shut", fs::perms::none);
  // The list mixes a file, a missing path, a path below a regular file, an unreadable path, a
  // 15-byte string with an embedded NUL, an empty path, a directory and a duplicate.
  const std::vector<std::string> paths = {
      (box.dir() / "a").string(),
      (box.dir() / "none").string(),
      (box.dir() / "a" / "below-a-file").string(),
      (box.dir() / "shut" / "b").string(),  // unreadable for a user, readable for root
      std::string("/tmp/nul\0inside", 15),
      "",
      box.dir().string(),
      (box.dir() / "a").string(),  // asked twice: answered twice
  };
  Answer many = call("file_infos", {{"paths", paths}});
  ASSERT_FALSE(many.failed()) << err(many);
  ASSERT_EQ(many.value.size(), paths.size());
  // Each batch entry must equal the single-path answer at the same index, so the batch adds no
  // behaviour of its own.
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(many.value[i], call("file_info", {{"path", paths[i]}}).value) << i;
  EXPECT_EQ(many.value[0]["size"], 10u);
  EXPECT_EQ(many.value[1]["exists"], false);
  EXPECT_EQ(many.value[2]["exists"], false);
  EXPECT_EQ(many.value[4]["exists"], false);
  EXPECT_EQ(kv::to_json_text(call("file_infos", {{"paths", Json::array()}}).value), "[]");
  // A non-string element fails the whole batch rather than giving an entry.
  EXPECT_TRUE(call("file_infos", {{"paths", Json::array({1})}}).failed());
  fs::permissions(box.dir() / "shut", fs::perms::owner_all);
}

TEST(Folders, MakeAndRemove) {
  Sandbox box;
  const fs::path d = box.dir() / "a" / "b";
  ASSERT_FALSE(call("make_dir", {{"path", d.string()}}).failed());
  ASSERT_FALSE(call("make_dir", {{"path", d.string()}}).failed());  // exists: fine
  write(d / "f", "x");
  // Removing a non-empty directory answers null without failing and leaves its contents.
  EXPECT_EQ(call("remove_empty_dir", {{"path", d.string()}}).value, nullptr);
  EXPECT_TRUE(fs::exists(d / "f"));
  // A path that runs through a regular file fails with the not-a-directory text.
  EXPECT_EQ(err(call("make_dir", {{"path", (d / "f" / "g").string()}})),
            (d / "f" / "g").string() + ": Not a directory");
  ASSERT_FALSE(call("remove_file", {{"path", (d / "f").string()}}).failed());
  ASSERT_FALSE(call("remove_file", {{"path", (d / "f").string()}}).failed());  // gone: fine
  // A directory given to remove_file fails with the bare error text, without the path in front.
  EXPECT_EQ(err(call("remove_file", {{"path", d.string()}})), "Is a directory");
  ASSERT_FALSE(call("remove_empty_dir", {{"path", d.string()}}).failed());
  EXPECT_FALSE(fs::exists(d));
}

TEST(TempDirs, AreMadeUnderTheExportRootAndOnlyThoseAreRemoved) {
  Sandbox box;
  Answer a = call("make_temp_dir");
  Answer b = call("make_temp_dir");
  ASSERT_FALSE(a.failed() || b.failed()) << err(a) << err(b);
  const fs::path pa = a.value.get<std::string>(), pb = b.value.get<std::string>();
  EXPECT_EQ(pa.parent_path(), box.exports());
  EXPECT_NE(pa, pb);
  EXPECT_TRUE(fs::is_directory(pa) && fs::is_directory(pb));
  // Each temp folder is named by a decimal number, which stoull parses; two calls give different
  // names.
  EXPECT_GT(std::stoull(pa.filename().string()), 1600000000000ull);

  write(box.drafts() / "d" / "draft.json", "{}");
  const std::string root = box.exports().string();
  // Each refused path is outside the export root or only looks inside it: a path spelled with ".."
  // is refused even where it would lead back under the root, and root + "x" shares the root's text
  // but not its component.
  const std::vector<std::string> refused = {box.drafts().string(),
                                            (box.dir() / "cache").string(),
                                            pa.string() + "/../..",
                                            root + "/../export/x",
                                            root + "x",
                                            (box.dir() / "elsewhere").string()};
  for (const auto& p : refused) {
    EXPECT_EQ(err(call("remove_temp_dir", {{"path", p}})), "拒绝删除缓存目录以外的路径: " + p);
  }
  // The drafts file survives all the refused calls.
  EXPECT_TRUE(fs::exists(box.drafts() / "d" / "draft.json"));

  write(pa / "sub" / "pic.png", "png");
  // A temp folder with nested content is removed whole.
  ASSERT_FALSE(call("remove_temp_dir", {{"path", pa.string()}}).failed());
  EXPECT_FALSE(fs::exists(pa));
  // The root itself is accepted, and removing it takes the second temp folder with it.
  ASSERT_FALSE(call("remove_temp_dir", {{"path", root}}).failed());
  EXPECT_FALSE(fs::exists(pb));
}

TEST(Auth, SavesAtomicallyLoadsAndClears) {
  Sandbox box;
  EXPECT_EQ(call("auth_load").value, nullptr);
  // Saving null when nothing is saved succeeds and answers null.
  EXPECT_EQ(call("auth_save", {{"content", nullptr}}).value, nullptr);  // nothing to delete
  const std::string state = R"({"token":"t","user":{"nickname":"小明"}})";
  ASSERT_FALSE(call("auth_save", {{"content", state}}).failed());
  EXPECT_EQ(call("auth_load").value, state);
  // The temporary file used while saving is not left behind.
  EXPECT_FALSE(fs::exists(box.data() / "auth.json.tmp"));
  // Absent content counts as null and deletes auth.json.
  ASSERT_FALSE(call("auth_save", Json::object()).failed());  // absent = null: signs out
  EXPECT_FALSE(fs::exists(box.data() / "auth.json"));
  EXPECT_EQ(call("auth_load").value, nullptr);
  // An empty file loads as the empty string, which stays distinct from the null returned for
  // absence.
  write(box.data() / "auth.json", "");
  EXPECT_EQ(call("auth_load").value, "");
}

TEST(Environment, ApiBaseAndSelftestConfig) {
  Sandbox box;
  // When unset, api_base answers the built-in default; set to empty, the empty string comes back
  // as is.
  EXPECT_EQ(call("api_base").value, "https://cut.kestavo.com/api/cut");
  setenv("KVCUT_API", "", 1);
  EXPECT_EQ(call("api_base").value, "");
  setenv("KVCUT_API", "http://127.0.0.1:9/api/cut", 1);
  EXPECT_EQ(call("api_base").value, "http://127.0.0.1:9/api/cut");
  // A value that is not valid UTF-8 is treated as unset, so the default returns.
  setenv("KVCUT_API", "\xff", 1);  // not text: counts as not set
  EXPECT_EQ(call("api_base").value, "https://cut.kestavo.com/api/cut");

  EXPECT_EQ(call("selftest_config").value, nullptr);
  write(box.data() / "selftest.json", R"({"variant":"quick"})");
  write(box.dir() / "abs.json", "absolute");
  // A relative name resolves under the data folder and an absolute one is used as is; the answer
  // is the file's text as a JSON string, not parsed.
  const std::pair<std::string, Json> cases[] = {
      {"selftest.json", R"({"variant":"quick"})"},
      {(box.dir() / "abs.json").string(), "absolute"},
      {"", nullptr},  // the data folder itself is no file
      {"missing.json", nullptr},
  };
  for (const auto& [value, expected] : cases) {
    setenv("KVCUT_SELFTEST", value.c_str(), 1);
    EXPECT_EQ(call("selftest_config").value, expected) << value;
  }
}

TEST(Environment, DataFolderFollowsXdgWithFallbacks) {
  Sandbox box;
  EXPECT_EQ(call("app_data_dir").value, box.data().string());
  // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under the
  // sandbox home.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(call("app_data_dir").value,
            (box.dir() / "home" / ".local" / "share" / "com.kestavo.cut").string());
  // With XDG_CACHE_HOME unset, temp folders go into an export folder under .cache in the sandbox
  // home.
  unsetenv("XDG_CACHE_HOME");
  Answer t = call("make_temp_dir");
  EXPECT_TRUE(t.value.get<std::string>().starts_with(
      (box.dir() / "home" / ".cache" / "com.kestavo.cut" / "export").string()));
}

// Records what the desktop was asked, and fails on demand.
struct FakeDesktop : kv::Desktop {
  // Not owned: every fake in a test appends to the same vector, so the order of desktop calls
  // across fakes can be compared at once.
  std::vector<std::string>* calls;
  bool manager_works;
  std::string opener_error;
  FakeDesktop(std::vector<std::string>* c, bool works, std::string err)
      : calls(c), manager_works(works), opener_error(std::move(err)) {}
  std::string show_items(const std::string& uri) override {
    calls->push_back("show " + uri);
    // A non-empty result is an error; this one makes reveal fall back to opening the folder.
    return manager_works ? "" : "ServiceUnknown";
  }
  std::string open_uri(const std::string& uri) override {
    calls->push_back("open " + uri);
    // An empty opener_error means success.
    return opener_error;
  }
};

TEST(Desktop, RevealSelectsTheFileOrOpensItsFolderAndIcpOpensThePage) {
  Sandbox box;
  std::vector<std::string> calls;
  kv::set_desktop_for_tests(std::make_unique<FakeDesktop>(&calls, true, ""));
  // The file URI percent-encodes non-ASCII bytes, the space and "#", as the first expected entry
  // shows.
  ASSERT_FALSE(call("reveal_file", {{"path", "/视频/a b#.mp4"}}).failed());
  kv::set_desktop_for_tests(std::make_unique<FakeDesktop>(&calls, false, ""));
  // With the file manager failing, reveal opens the parent folder instead and still succeeds.
  ASSERT_FALSE(call("reveal_file", {{"path", "/v/a.mp4"}}).failed());
  // When both the manager and the opener fail, the opener's error text becomes the answer.
  kv::set_desktop_for_tests(std::make_unique<FakeDesktop>(&calls, false, "没有默认程序"));
  EXPECT_EQ(err(call("reveal_file", {{"path", "/v/a.mp4"}})), "没有默认程序");
  // open_icp_query uses the same opener and reports its error unchanged.
  EXPECT_EQ(err(call("open_icp_query")), "没有默认程序");
  const std::vector<std::string> expected = {"show file:///%E8%A7%86%E9%A2%91/a%20b%23.mp4",
                                             "show file:///v/a.mp4",
                                             "open file:///v",
                                             "show file:///v/a.mp4",
                                             "open file:///v",
                                             "open https://beian.miit.gov.cn/"};
  EXPECT_EQ(calls, expected);
}

}  // namespace
