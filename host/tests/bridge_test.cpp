// The bridge's own rules: lookup, argument decoding, answer shapes and serialisation.
#include <gtest/gtest.h>

#include "sandbox.hpp"

namespace {

using kv::Answer;
using kv::Json;
using kvtest::call;
using kvtest::err;
using kvtest::Sandbox;

// Each case must fail with its exact error text. Lookup is by exact name, so case and a trailing
// space matter, and an array of arguments is not read by position. Null is refused where text is
// required but accepted where the text may be null. 2147483648, one past the largest int, fails
// just like 1.5 or a string.
TEST(Dispatch, UnknownNamesAndBadArgumentsFailBeforeAnyCommandRuns) {
  Sandbox box;
  const std::string p = (box.dir() / "x.txt").string();
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"List_drafts", Json::object(), "没有这个命令: List_drafts"},
      {"list_drafts ", Json::object(), "没有这个命令: list_drafts "},
      {"read_text", Json::object(), "命令 read_text 缺少参数 path"},
      {"read_text", Json::array({p}), "命令 read_text 缺少参数 path"},
      {"read_text", {{"path", 5}}, "命令 read_text 的参数 path 应为文本"},
      {"write_text", {{"content", "x"}}, "命令 write_text 缺少参数 path"},
      {"write_text",
       {{"path", p}, {"content", nullptr}},
       "命令 write_text 的参数 content 应为文本"},
      {"auth_save", {{"content", 1}}, "命令 auth_save 的参数 content 应为文本或 null"},
      {"exit_app", {{"code", 1.5}}, "命令 exit_app 的参数 code 应为整数"},
      {"exit_app", {{"code", 2147483648ll}}, "命令 exit_app 的参数 code 应为整数"},
      {"exit_app", {{"code", "1"}}, "命令 exit_app 的参数 code 应为整数"},
  };
  // Streaming the case's name and arguments into the failure message shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(err(call(c.name, c.args)), c.error) << c.name << c.args;
  // write_text failed on its arguments, so the file it names was never created.
  EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(Dispatch, IntegersInRangeReachTheCommandAndArgumentlessCommandsIgnoreObjects) {
  Sandbox box;
  int seen = 0;
  kv::Context ctx;
  ctx.exit = [&](int code) { seen = code; };
  // Both ends of int's range pass, and 3.0 counts as an integer; seen is compared as a double, so
  // 3 and 3.0 both match.
  for (const Json& code : {Json(-2147483648ll), Json(3), Json(3.0), Json(2147483647u)}) {
    kv::Request req{"exit_app", Json{{"code", code}}, std::nullopt, {}};
    ASSERT_FALSE(kv::dispatch(req, ctx).failed());
    EXPECT_EQ(seen, code.get<double>());
  }
  // A command without arguments accepts an object with stray keys, and null, alike.
  EXPECT_FALSE(call("drafts_root", {{"anything", 1}}).failed());
  EXPECT_FALSE(call("drafts_root", Json(nullptr)).failed());
}

TEST(Dispatch, EveryCommandIsInTheTableOnce) {
  std::set<std::string> names;
  for (const auto& c : kv::command_table()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_TRUE(c.handler) << c.name;
    for (const auto& a : c.args) {
      // Every argument key must be lowercase letters only, since a digit or an underscore also
      // fails islower.
      for (const char* k = a.key; *k; ++k) EXPECT_TRUE(islower(*k)) << c.name << "." << a.key;
    }
  }
  // Each command named here must be in the table; the table may hold more.
  for (const char* n :
       {"drafts_root",     "list_drafts",      "write_text_atomic", "remove_draft",
        "copy_draft",      "copy_in_drafts",   "remove_in_drafts",  "write_text",
        "read_text",       "write_file",       "read_file",         "file_info",
        "make_dir",        "remove_empty_dir", "remove_file",       "make_temp_dir",
        "remove_temp_dir", "reveal_file",      "app_data_dir",      "auth_load",
        "auth_save",       "api_base",         "selftest_config",   "open_icp_query",
        "exit_app"}) {
    EXPECT_TRUE(names.count(n)) << n;
  }
}

TEST(Serialise, CompactJsonWithEscapesAndWholeUnsignedIntegers) {
  Json v = Json::object();
  v["s"] = "a\"b\\c\n\t\x01\x1f/中";
  // The largest uint64 must print whole, not rounded through a double.
  v["big"] = std::uint64_t{18446744073709551615ull};
  v["ms"] = std::uint64_t{1700000000987ull};
  v["d"] = 0.1;
  v["n"] = nullptr;
  v["l"] = Json::array({true, false, Json::object()});
  const std::string text = kv::to_json_text(v);
  EXPECT_EQ(text,
            "{\"s\":\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/中\",\"big\":18446744073709551615,"
            "\"ms\":1700000000987,\"d\":0.1,\"n\":null,\"l\":[true,false,{}]}");
  EXPECT_EQ(Json::parse(text), v);
}

// Bytes that are not UTF-8 (a file name, a tool's output) still give valid UTF-8 JSON.
TEST(Serialise, TextThatIsNotUtf8BecomesReplacementCharacters) {
  Json v = Json::object();
  // The literal is split so that the hex escape \xfe does not take the following b as another hex
  // digit.
  v["caf\xe9"] =
      Json::array({"a\xff\xfe"
                   "b",
                   "\xc3\x28\"", "中"});
  EXPECT_EQ(kv::to_json_text(v),
            "{\"caf\xef\xbf\xbd\":[\"a\xef\xbf\xbd\xef\xbf\xbd"
            "b\",\"\xef\xbf\xbd(\\\"\",\"中\"]}");
}

}  // namespace
