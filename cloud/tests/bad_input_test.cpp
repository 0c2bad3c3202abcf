// Malformed requests get a 400 with an error text, and the service carries on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cloud_fixture.hpp"

namespace kvtest {
namespace {

class BadInput : public CloudSuite {
 public:
  void SetUp() override {
    CloudTest::SetUp();
    token = sign_in("13400000001", "坏输入");
    sid = private_space(token);
    wid =
        api("POST", "/spaces/" + sid + "/works", json{{"name", "w"}, {"folderId", nullptr}}, token)
            .body["id"];
  }
  Reply raw(const std::string& method, const std::string& path, const std::string& body) {
    return request(method, "/api/cut" + path, body, {{"Authorization", "Bearer " + token}});
  }
  std::string token, sid, wid;
};

TEST_P(BadInput, MalformedBodiesAre400WithAnError) {
  const std::string works = "/spaces/" + sid + "/works";
  const std::string versions = works + "/" + wid + "/versions";
  const std::string uploads = works + "/" + wid + "/uploads";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {works, R"({"name":)"},                                    // truncated JSON
      {works, R"([1, 2, 3])"},                                   // not an object
      {works, R"({"name": 5, "folderId": null})"},               // wrong type
      {works, "{\"name\": \"a\xff\xfe\", \"folderId\": null}"},  // not UTF-8
      {works, R"({"name": "line\nbreak", "folderId": null})"},   // control character
      {works, R"({"name": "w", "folderId": "../x"})"},           // id with a slash
      {"/spaces", R"({"name": "tab\tname"})"},
      {versions, R"({"baseVersion": "1", "draft": {}, "media": []})"},
      {versions, R"({"baseVersion": 0, "draft": "text", "media": []})"},
      {versions, R"({"baseVersion": 0, "draft": {}, "media": [1]})"},
      {uploads, R"({"files": {"md5": "x"}})"},
      {uploads,
       R"({"files": [{"md5": "0123456789abcdef0123456789abcde", "ext": "mp3", "size": 1}]})"},
      {uploads,
       R"({"files": [{"md5": "0123456789abcdef0123456789abcdef", "ext": "mp3", "size": 1.5}]})"},
  };
  for (auto& [path, body] : cases) {
    auto r = raw("POST", path, body);
    EXPECT_EQ(r.status, 400) << path << " " << body << " -> " << r.raw;
    EXPECT_FALSE(r.error().empty()) << body;
  }
  EXPECT_EQ(get("/me", token).status, 200);
}

// A direction override can make "exe.txt" read as "txt.exe" in someone else's list; every name
// the service stores refuses these like any other control character, and keeps its old value.
TEST_P(BadInput, NamesWithTextDirectionControlsAreRefusedEverywhere) {
  auto fid =
      api("POST", "/spaces/" + sid + "/folders", json{{"name", "f"}, {"parentId", nullptr}}, token)
          .body["id"]
          .get<std::string>();
  struct Target {
    std::string method, path, key, read_back;  // read_back: where the stored name shows
  };
  const std::vector<Target> targets = {
      {"PUT", "/me", "nickname", "/me"},
      {"POST", "/spaces", "name", ""},
      {"PUT", "/spaces/" + sid, "name", "/spaces/" + sid},
      {"POST", "/spaces/" + sid + "/folders", "name", ""},
      {"PUT", "/spaces/" + sid + "/folders/" + fid, "name", "/spaces/" + sid},
      {"POST", "/spaces/" + sid + "/works", "name", ""},
      {"PUT", "/spaces/" + sid + "/works/" + wid, "name", "/spaces/" + sid},
  };
  const char* controls[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                            "\u2066", "\u2067", "\u2068", "\u2069"};
  for (size_t i = 0; i < targets.size(); ++i) {
    auto& t = targets[i];
    std::string before = t.read_back.empty() ? "" : get(t.read_back, token).raw;
    for (const char* c : controls) {
      std::string body =
          "{\"" + t.key + "\": \"ab" + c + "cd\", \"parentId\": null," + " \"folderId\": null}";
      auto r = raw(t.method, t.path, body);
      EXPECT_EQ(r.status, 400) << t.method << " " << t.path << " " << c << " -> " << r.raw;
      EXPECT_FALSE(r.error().empty());
    }
    if (!t.read_back.empty()) {
      EXPECT_EQ(get(t.read_back, token).raw, before) << t.path;
    }
    // The same name without the control character is a good name.
    auto ok = raw(t.method, t.path,
                  "{\"" + t.key + "\": \"abcd" + std::to_string(i) +
                      "\", \"parentId\": null, \"folderId\": null}");
    EXPECT_EQ(ok.status, 200) << t.path << " -> " << ok.raw;
  }
}

TEST_P(BadInput, AnOversizedBodyIsRefusedAndTheConnectionStaysUsable) {
  std::string big = R"({"name": ")" + std::string((64u << 20) + 10, 'x') + R"("})";
  auto r = raw("POST", "/spaces", big);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error(), "请求内容太大");
  EXPECT_EQ(get("/me", token).status, 200);
}

// Bodies are limited while they arrive: by size (by who sends them and where), by nesting
// depth and by the number of values, whatever the route does with them afterwards.
TEST_P(BadInput, BodiesBeyondTheirLimitsAreRefusedWhileTheyArrive) {
  const std::string versions = "/spaces/" + sid + "/works/" + wid + "/versions";
  auto commit_with = [&](const std::string& draft) {
    return R"({"baseVersion": 0, "media": [], "draft": )" + draft + "}";
  };
  auto nested = [](int levels) {  // {"x": [[...]]} with `levels` arrays
    return R"({"x": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  std::string many = "[0";
  for (int i = 0; i < 600000; ++i) many += ",0";
  many += "]";
  struct Case {
    const char* what;
    std::string path, body;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"32 levels deep", versions, commit_with(nested(30)), ""},
      {"33 levels deep", versions, commit_with(nested(31)), "请求内容太复杂"},
      {"100000 levels deep", versions, commit_with(nested(100000)), "请求内容太复杂"},
      {"600001 values", versions, commit_with(R"({"x": )" + many + "}"), "请求内容太复杂"},
      {"a small route's megabyte", "/spaces",
       R"({"name": "a", "pad": ")" + std::string(1u << 20, 'p') + R"("})", "请求内容太大"},
  };
  for (auto& c : cases) {
    auto r = raw("POST", c.path, c.body);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << c.what << " -> " << r.raw;
    } else {
      EXPECT_EQ(r.status, 400) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
  auto sms =
      request("POST", "/api/cut/sms",
              R"({"phone": "13400000002", "captcha": ")" + std::string(5000, 'c') + R"("})", {});
  EXPECT_EQ(sms.status, 400);  // a few kilobytes from whoever is not signed in
  EXPECT_EQ(sms.error(), "请求内容太大");
  EXPECT_EQ(get("/me", token).status, 200);
}

// The client's POST /token carries no body; a request without Content-Length must be answered
// at once rather than read until the connection closes.
TEST_P(BadInput, ABodylessPostWithoutContentLengthIsAnsweredAtOnce) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string req = "POST /api/cut/token HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                    token + "\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  char buf[2048];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
}

KV_ON_EVERY_STORE(BadInput);

}  // namespace
}  // namespace kvtest
