// `kestavo-cut --call`: the same commands from a shell, as whole processes.
#include <gtest/gtest.h>

#include <sstream>

#include "bridge.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::run_app;
using kvtest::Sandbox;

// Each case runs the whole program and compares standard output, standard error and exit status
// exactly. Answers are JSON plus a newline, while read_file's bytes go out raw with no newline.
// exit_app's code becomes the process status, and each failure prints its error text with status
// 1.
TEST(Call, PrintsAnswersAndFailsWithTheErrorText) {
  Sandbox box;
  // The explicit length 5 is needed because the text starts with a NUL byte: two control bytes
  // plus the three UTF-8 bytes of the character.
  kvtest::write(box.dir() / "f.bin", std::string("\0\x01中", 5));
  const std::string f = (box.dir() / "f.bin").string();
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--call", "file_info", "{\"path\":\"/nonexistent\"}"},
       "{\"exists\":false,\"size\":0,\"mtime_ms\":0}\n",
       "",
       0},
      {{"--call", "read_file", "{\"path\":\"" + f + "\"}"}, std::string("\0\x01中", 5), "", 0},
      {{"--call", "api_base"}, "\"https://cut.kestavo.com/api/cut\"\n", "", 0},
      {{"--call", "read_text", "{}"}, "", "命令 read_text 缺少参数 path\n", 1},
      {{"--call", "nope"}, "", "没有这个命令: nope\n", 1},
      {{"--call", "read_text", "{bad"}, "", "参数不是合法的 JSON: {bad\n", 1},
      {{"--call", "exit_app", "{\"code\":3}"}, "", "", 3},
      {{"--call", "open_url", "{\"url\":\"file:///etc/passwd\"}"},
       "",
       "不是网址: file:///etc/passwd\n",
       1},
      {{"--call", "open_url", "{}"}, "", "命令 open_url 缺少参数 url\n", 1},
  };
  for (const auto& c : cases) {
    auto r = run_app(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.status, c.status) << c.args[1];
  }
}

TEST(ListCommands, PrintsEveryRowWithItsArgumentsInTableOrder) {
  auto r = kvtest::run_app({"--list-commands"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::size_t rows = 0;
  bool decode_pcm = false, write_file = false, auth_save = false;
  // Each line holds the name, how the command runs, then one word per argument; rest gathers those
  // words, each after a space.
  for (std::string line; std::getline(lines, line); ++rows) {
    std::istringstream words(line);
    std::string name, run, rest, word;
    words >> name >> run;
    while (words >> word) rest += " " + word;
    EXPECT_NE(kv::find_command(name), nullptr) << line;
    decode_pcm |=
        name == "decode_pcm" && run == "async" && rest == " path:text start:number duration:number";
    write_file |= name == "write_file" && run == "async" && rest == " raw-body";
    auth_save |= name == "auth_save" && rest == " content:optional-text";
  }
  // There is one line per table row, and the spot checks cover argument kinds, the raw-body marker
  // and optional text.
  EXPECT_EQ(rows, kv::command_table().size());
  EXPECT_TRUE(decode_pcm && write_file && auth_save) << r.out;
}

TEST(Call, FeedsWriteFileFromHeaderAndBodyFile) {
  Sandbox box;
  kvtest::write(box.dir() / "body", "PNGDATA");
  const std::string target = (box.dir() / "图.png").string();
  std::string encoded;
  // Percent-encodes every byte that is not an ASCII letter or digit, so each byte of the UTF-8
  // file name is sent as %XX.
  for (unsigned char c : target) {
    char buf[4];
    snprintf(buf, sizeof buf, "%%%02X", c);
    encoded += isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
  }
  auto r = run_app({"--call", "write_file", "--header", "X-Path=" + encoded, "--body-file",
                    (box.dir() / "body").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // write_file answers null, and the body file's bytes land at the decoded path.
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(kvtest::read(target), "PNGDATA");
  // Without the X-Path header the call fails with status 1.
  r = run_app({"--call", "write_file", "--body-file", (box.dir() / "body").string()});
  EXPECT_EQ(r.err, "缺少 x-path\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Call, ListsDraftsOfTheEnvironmentsDataFolder) {
  Sandbox box;
  // The child process must list the draft written into the sandbox's drafts folder, with that
  // file's text returned as a string under json.
  kvtest::write(box.drafts() / "d1" / "draft.json", "{\"name\":\"草稿\"}");
  auto r = run_app({"--call", "list_drafts"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto list = kv::Json::parse(r.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["json"], "{\"name\":\"草稿\"}");
}

}  // namespace
