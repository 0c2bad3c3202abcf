// Browser mode as a process: the address line, the stable port, exit_app's status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "raw_http.hpp"
#include "sandbox.hpp"
#include "window_ops.hpp"

using namespace kvtest;

namespace {

// Runs the app binary in --serve mode as a child process and keeps what its first stdout line
// says; when that line does not match the expected address, port stays 0 and token stays empty,
// which the tests check before going on.
struct ServeProcess {
  pid_t pid = -1;
  std::string url;
  int port = 0;
  std::string token;

  // The child's stdout becomes the pipe's write end; if execl returns, the child ends at once with
  // status 127 instead of running on as a copy of the test.
  explicit ServeProcess(const char* port_arg) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (port_arg) ::execl(KV_APP_PATH, KV_APP_PATH, "--serve", port_arg, nullptr);
      else ::execl(KV_APP_PATH, KV_APP_PATH, "--serve", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so this byte-at-a-time read stops at the first newline,
    // or at end of file if the child dies without printing one, and reads nothing past the address
    // line.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') url.push_back(c);
    ::close(out[0]);
    std::smatch m;
    if (std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32}))"))) {
      port = std::stoi(m[1]);
      token = m[2];
    }
  }

  // Asks the process to end through the page's own command; returns its exit status.
  int exit_with(int code) {
    auto a = http_exchange(port, http_request("POST", "/ipc/exit_app", port, token,
                                              "{\"code\":" + std::to_string(code) + "}"));
    EXPECT_EQ(a.status, 200);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1 instead of an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace

TEST(ServeMode, PrintsTheAddressFirstAndEndsWithTheExitAppCode) {
  Sandbox sb;
  ServeProcess p("0");
  ASSERT_NE(p.port, 0) << "first line was: " << p.url;
  EXPECT_EQ(p.exit_with(7), 7);
}

TEST(ServeMode, WithoutAPortTheLastPortIsUsedAgain) {
  Sandbox sb;
  ServeProcess first(nullptr);
  ASSERT_NE(first.port, 0) << first.url;
  // The cache file holds the port as plain decimal text.
  EXPECT_EQ(read(sb.dir() / "cache" / "com.kestavo.cut" / "port"), std::to_string(first.port));
  EXPECT_EQ(first.exit_with(0), 0);

  ServeProcess second(nullptr);
  EXPECT_EQ(second.port, first.port);
  EXPECT_NE(second.token, first.token);
  EXPECT_EQ(second.exit_with(0), 0);
}

// Unknown kinds fall back to info; non-string buttons, filters with no extensions and non-object
// filters are dropped.
TEST(DialogArguments, AreReadLenientlyWithTheirDefaults) {
  auto open = kv::open_dialog_args(kv::Json::parse(
      R"({"title":"导入","multiple":true,"filters":[{"name":"视频","extensions":["mp4","MOV"]},
          {"name":"empty","extensions":[]},"junk"],"defaultPath":"/home"})"));
  EXPECT_EQ(open.title, "导入");
  EXPECT_TRUE(open.multiple);
  EXPECT_FALSE(open.directory);
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].extensions, (std::vector<std::string>{"mp4", "MOV"}));
  EXPECT_EQ(open.default_path, "/home");

  auto msg = kv::message_dialog_args(kv::Json::parse(R"({"message":"删除？","kind":"loud","buttons":["删除",3,"取消"]})"));
  EXPECT_EQ(msg.kind, "info");
  EXPECT_EQ(msg.buttons, (std::vector<std::string>{"删除", "取消"}));
  EXPECT_EQ(kv::message_dialog_args(kv::Json::parse(R"({"kind":"error"})")).kind, "error");
  EXPECT_TRUE(kv::save_dialog_args(nullptr).title.empty());
}
