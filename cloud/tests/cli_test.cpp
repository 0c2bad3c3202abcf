// The executable as an operator runs it: start-up line, signals, admin commands, the privacy
// page, and a log that never holds tokens or signatures.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cloud_fixture.hpp"
#include "service_process.hpp"

namespace kvtest {
namespace {

// Runs the real executable against its own fresh temporary data directory for each test, and talks
// to it over HTTP and through run_cloud_tool.
class Cli : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX with a unique suffix, so parallel runs never share a data
    // directory.
    char tmpl[] = "/tmp/kvcloud-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    data = dir + "/data";
    fs::create_directories(data);
    // Two tiers; the maxSharedSpaces of 5 is what the admin test reads back after set-tier.
    std::ofstream(data + "/config.json")
        << R"({"tiers": {"普通": {}, "专业": {"maxSharedSpaces": 5, "quota": 107374182400, "maxMembers": 50}}})";
  }
  void TearDown() override {
    // The child is stopped before the directory it writes into is removed.
    server.kill_now();
    fs::remove_all(dir);
  }

  // Starts the service as a child and waits for its "listening on" line.
  void start() { ASSERT_TRUE(server.start(data, dir + "/log")); }

  httplib::Result call(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token = "") {
    httplib::Client cli("127.0.0.1", server.port);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    // Any method other than GET or PUT is sent as POST.
    if (method == "GET") return cli.Get(path.c_str(), h);
    if (method == "PUT") return cli.Put(path.c_str(), h, body, "application/json");
    return cli.Post(path.c_str(), h, body, "application/json");
  }

  std::string sign_in(const std::string& phone) {
    // The SMS reply is not checked. The code is read from sms-codes.txt in the data directory, as
    // a phone followed by a code.
    call("POST", "/api/cut/sms", R"({"phone":")" + phone + R"(","captcha":"x"})");
    std::ifstream in(data + "/sms-codes.txt");
    std::string p, c;
    in >> p >> c;
    auto r =
        call("POST", "/api/cut/sms-login", R"({"phone":")" + phone + R"(","code":")" + c + R"("})");
    auto token = json::parse(r->body)["token"].get<std::string>();
    // Setting the nickname gives list-users a known name to print.
    call("PUT", "/api/cut/me", R"({"nickname":"站长测试"})", token);
    return token;
  }

  std::string dir, data;
  ServiceProcess server;
};

TEST_F(Cli, StartsOnAFreePortAndStopsCleanlyOnSigterm) {
  start();
  auto privacy = call("GET", "/cut-privacy/", "");
  ASSERT_TRUE(privacy);
  EXPECT_EQ(privacy->status, 200);
  EXPECT_EQ(privacy->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(privacy->body.find("<main>"), std::string::npos);
  kill(server.pid, SIGTERM);
  int status = 0;
  // The loop polls up to 100 times at 50 ms each, about five seconds, for the child to exit after
  // SIGTERM.
  for (int i = 0; i < 100 && waitpid(server.pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // pid is cleared once waitpid has reaped the child.
  server.pid = -1;
}

TEST_F(Cli, ThePrivacyPageTakesTheOperatorsText) {
  std::ofstream(data + "/privacy.html") << "<h2>本站规则</h2><p>只存必要的数据。</p>";
  start();
  auto page = call("GET", "/cut-privacy/", "");
  // The operator's file is placed as it stands between "<main>\n" and "</main>", with no escaping.
  EXPECT_NE(page->body.find("<main>\n<h2>本站规则</h2><p>只存必要的数据。</p></main>"),
            std::string::npos);
}

TEST_F(Cli, AdminCommandsChangeTiersAndSpacesWhileTheServiceRuns) {
  start();
  auto token = sign_in("13100000001");
  auto spaces = json::parse(call("GET", "/api/cut/spaces", "", token)->body);
  std::string sid = spaces["spaces"][0]["id"];

  // The tool works on the same data directory while the service runs, and the next /me already
  // shows the new tier and its limits.
  EXPECT_EQ(run_cloud_tool({"--data", data, "set-tier", "13100000001", "专业"}, {}, false).rc, 0);
  auto me = json::parse(call("GET", "/api/cut/me", "", token)->body);
  EXPECT_EQ(me["user"]["plan"]["name"], "专业");
  EXPECT_EQ(me["user"]["plan"]["maxSharedSpaces"], 5);
  // An unknown tier name makes the tool exit with 1.
  EXPECT_EQ(run_cloud_tool({"--data", data, "set-tier", "13100000001", "黄金"}, {}, false).rc, 1);

  EXPECT_EQ(run_cloud_tool({"--data", data, "disable-space", sid}, {}, false).rc, 0);
  auto refused =
      call("POST", "/api/cut/spaces/" + sid + "/folders", R"({"name":"x","parentId":null})", token);
  // A disabled space refuses writes with 403 and is listed with enabled false; enable-space brings
  // writes back to 200.
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(json::parse(call("GET", "/api/cut/spaces", "", token)->body)["spaces"][0]["enabled"],
            false);
  EXPECT_EQ(run_cloud_tool({"--data", data, "enable-space", sid}, {}, false).rc, 0);
  EXPECT_EQ(
      call("POST", "/api/cut/spaces/" + sid + "/folders", R"({"name":"x","parentId":null})", token)
          ->status,
      200);

  auto users = run_cloud_tool({"--data", data, "list-users"}, {}, false);
  // list-users prints the phone, nickname and tier, separated by tabs.
  EXPECT_NE(users.out.find("13100000001\t站长测试\t专业"), std::string::npos) << users.out;
  auto listed = run_cloud_tool({"--data", data, "list-spaces"}, {}, false);
  EXPECT_NE(listed.out.find(sid + "\tprivate\t我的空间"), std::string::npos) << listed.out;
  EXPECT_EQ(run_cloud_tool({"--data", data, "restore-space", "NoSuchSpace00001"}, {}, false).rc, 1);
  // An unknown space id gives exit code 1, and an unknown command gives 2.
  EXPECT_EQ(run_cloud_tool({"--data", data, "no-such-command"}, {}, false).rc, 2);
}

TEST_F(Cli, TheLogHoldsNoTokensOrSignatures) {
  start();
  auto token = sign_in("13100000002");
  auto spaces = json::parse(call("GET", "/api/cut/spaces", "", token)->body);
  std::string sid = spaces["spaces"][0]["id"];
  auto work = json::parse(
      call("POST", "/api/cut/spaces/" + sid + "/works", R"({"name":"w","folderId":null})", token)
          ->body);
  auto plan = json::parse(
      call("POST",
           "/api/cut/spaces/" + sid + "/works/" + work["id"].get<std::string>() + "/uploads",
           R"({"files":[{"md5":"0123456789abcdef0123456789abcdef","ext":"mp3","size":3}]})", token)
          ->body);
  std::string url = plan["files"][0]["url"];
  httplib::Client cli("127.0.0.1", server.port);
  // The path is taken from /cut-store onward so that the query with its signature is kept; whether
  // the PUT succeeds is not checked, only its log line.
  cli.Put(url.substr(url.find("/cut-store")).c_str(), "abc", "audio/mpeg");
  kill(server.pid, SIGTERM);
  // Waiting for the exit means the log is complete before it is read.
  waitpid(server.pid, nullptr, 0);
  server.pid = -1;
  std::stringstream log;
  log << std::ifstream(dir + "/log").rdbuf();
  EXPECT_NE(log.str().find("PUT /cut-store/o/"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find(token), std::string::npos);
  // The secret part after the first dot is searched on its own, so a log holding only the secret
  // still fails the test.
  EXPECT_EQ(log.str().find(token.substr(token.find('.') + 1)), std::string::npos);
  // The signature is the text after "sig=" up to the end of the URL.
  EXPECT_EQ(log.str().find(url.substr(url.find("sig=") + 4)), std::string::npos);
}

}  // namespace
}  // namespace kvtest
