#pragma once
// A real kestavo-cloud on 127.0.0.1 (port 0) in a temporary data folder, a real HTTP client,
// and a small vocabulary for tests: signIn, api, upload, commit.
//
// Suites derived from CloudSuite run once per store set of all_stores() (TEST_P, then
// KV_ON_EVERY_STORE(Suite)); a suite with parameters of its own overrides stores() instead.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "clock.hpp"
#include "crypto.hpp"
#include "log.hpp"
#include "pg_cluster.hpp"
#include "s3_emulator.hpp"
#include "service.hpp"

namespace kvtest {

using nlohmann::json;
namespace fs = std::filesystem;

// Where a service keeps its records.
enum class Meta { Sqlite, Postgres };
// Where a service keeps its objects: the data folder, or a local S3-compatible server (one per
// test process, a fresh bucket per test).
enum class Objects { Disk, S3 };
struct Stores {
  Meta meta = Meta::Sqlite;
  Objects objects = Objects::Disk;
};
inline std::vector<Stores> all_stores() {
  return {{Meta::Sqlite, Objects::Disk},
          {Meta::Postgres, Objects::Disk},
          {Meta::Sqlite, Objects::S3},
          {Meta::Postgres, Objects::S3}};
}
inline std::string store_name(const Stores& s) {
  return std::string(s.meta == Meta::Sqlite ? "sqlite" : "postgres") +
         (s.objects == Objects::S3 ? "_s3" : "");
}
inline void PrintTo(const Stores& s, std::ostream* os) {
  *os << store_name(s);
}
// A suite's own parameters, each paired with every store set.
template <typename T>
struct OnStores {
  Stores stores;
  T item;
};
template <typename T>
void PrintTo(const OnStores<T>& p, std::ostream* os) {
  *os << ::testing::PrintToString(p.item) << " on " << store_name(p.stores);
}
template <typename T, size_t N>
std::vector<OnStores<T>> on_every_store(const T (&items)[N]) {
  std::vector<OnStores<T>> out;
  for (auto& s : all_stores())
    for (auto& item : items) out.push_back({s, item});
  return out;
}

struct Reply {
  int status = 0;
  json body;  // null when the answer is not JSON
  std::string raw;
  httplib::Headers headers;
  std::string header(const std::string& key) const {
    auto it = headers.find(key);
    return it == headers.end() ? "" : it->second;
  }
  std::string error() const { return body.is_object() ? body.value("error", "") : ""; }
};

struct Blob {
  std::string bytes, ext;
  std::string md5() const {
    kvc::Md5 m;
    m.update(bytes.data(), bytes.size());
    return m.hex_digest();
  }
  std::string name() const { return md5() + "." + ext; }
  json item() const { return {{"md5", md5()}, {"ext", ext}, {"size", bytes.size()}}; }
};

inline json sample_draft(const std::string& name) {
  return {{"name", name},
          {"updatedAt", 1733900000000},
          {"ratio", 52.0 / 720.0},
          {"cues", json::array({{{"start", 0.1}, {"end", 1.25}, {"text", "第一句"}}})}};
}

// The S3-compatible server of this test process, started on first use.
inline S3Emulator& shared_emulator() {
  static S3Emulator emulator;
  static bool started = emulator.start();
  if (!started) ADD_FAILURE() << "the S3 emulator did not start";
  return emulator;
}

// A new empty bucket on the shared server: tests never see each other's objects.
inline kvc::S3Config fresh_bucket() {
  auto cfg = shared_emulator().config();
  std::string name = "t" + kvc::random_digits(12);
  httplib::Client cli("127.0.0.1", shared_emulator().port());
  // The emulator creates buckets for unsigned requests: no credentials needed here.
  auto res = cli.Put("/" + name, "", "application/xml");
  EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  cfg.bucket = name;
  return cfg;
}

inline Reply reply_of(const httplib::Result& res) {
  Reply r;
  if (!res) return r;
  r.status = res->status;
  r.raw = res->body;
  r.headers = res->headers;
  auto j = json::parse(res->body, nullptr, false);
  r.body = j.is_discarded() ? json(nullptr) : j;
  return r;
}

// A request to an address handed out by the service, wherever it points: this server or
// the S3 server (whose virtual hosts, <bucket>.s3.localhost, are reached on 127.0.0.1).
inline Reply fetch_url(const std::string& method, const std::string& url,
                       const std::optional<std::string>& body, const httplib::Headers& headers = {},
                       const std::string& content_type = "application/octet-stream") {
  auto rest = url.substr(url.find("://") + 3);
  auto slash = rest.find('/');
  auto hostport = rest.substr(0, slash);
  auto colon = hostport.rfind(':');
  httplib::Client cli("127.0.0.1", std::stoi(hostport.substr(colon + 1)));
  cli.set_read_timeout(60, 0);
  httplib::Request req;
  req.method = method;
  req.path = rest.substr(slash);
  req.headers = headers;
  req.set_header("Host", hostport);
  if (body) {
    req.body = *body;
    if (!req.has_header("Content-Type")) req.set_header("Content-Type", content_type);
  }
  return reply_of(cli.send(req));
}

class CloudTest : public ::testing::Test {
 public:
  void SetUp() override {
    kvc::set_log_quiet(true);
    char tmpl[] = "/tmp/kvcloud-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    if (stores().meta == Meta::Postgres) database_ = cluster().create_database();
    if (stores().objects == Objects::S3 || always_s3_) s3_ = fresh_bucket();
    start();
  }
  void TearDown() override {
    service_.reset();
    if (!database_.empty()) cluster().drop_database(database_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  virtual Stores stores() const { return {}; }
  // Tests that stop or restart the server bring a cluster of their own.
  virtual PgCluster& cluster() { return PgCluster::shared(); }
  // Tests adjust the configuration before (re)starting.
  virtual void configure(kvc::Config&) {}

  // The configuration of this test's service, as start() uses it.
  kvc::Config config() {
    kvc::Config cfg;
    cfg.data_dir = dir_ + "/data";
    cfg.database = database_;
    cfg.listen_port = 0;
    cfg.worker_threads = 48;
    cfg.request_burst = 1000;
    cfg.requests_per_second = 1000;
    cfg.codes_per_ip_per_hour = 1000;
    cfg.sweep_interval_ms = 1000 * kvc::kDayMs;  // sweeps run when a test asks
    cfg.s3 = s3_;
    configure(cfg);
    return cfg;
  }

  void start() {
    service_ = std::make_unique<kvc::Service>(config(), clock_);
    port_ = service_->start();
  }
  void restart() {
    service_.reset();
    start();
  }

  std::string data_dir() const { return dir_ + "/data"; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // One request; `body` absent means no body and no Content-Type, as the client sends them.
  // `port` 0: this test's service.
  Reply request(const std::string& method, const std::string& target,
                const std::optional<std::string>& body, const httplib::Headers& headers,
                const std::string& content_type = "application/json", int port = 0) const {
    httplib::Client cli("127.0.0.1", port ? port : port_);
    cli.set_read_timeout(60, 0);
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.headers = headers;
    if (body) {
      req.body = *body;
      req.set_header("Content-Type", content_type);
    }
    return reply_of(cli.send(req));
  }

  Reply api(const std::string& method, const std::string& path, const std::optional<json>& body,
            const std::string& token = "", int port = 0) const {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return request(method, "/api/cut" + path,
                   body ? std::optional<std::string>(body->dump()) : std::nullopt, h,
                   "application/json", port);
  }
  Reply get(const std::string& path, const std::string& token, int port = 0) const {
    return api("GET", path, std::nullopt, token, port);
  }

  // The code the development SMS sender of the service in `dir` last wrote for `phone`.
  std::string last_code(const std::string& phone, std::string dir = "") const {
    std::ifstream in((dir.empty() ? data_dir() : dir) + "/sms-codes.txt");
    std::string p, c, found;
    while (in >> p >> c)
      if (p == phone) found = c;
    return found;
  }

  // Signs in by SMS; a non-empty nickname is set too (which brings the private space).
  std::string sign_in(const std::string& phone, const std::string& nickname = "") {
    auto sms = api("POST", "/sms", json{{"phone", phone}, {"captcha", "ok"}});
    EXPECT_EQ(sms.status, 200) << sms.raw;
    auto login = api("POST", "/sms-login", json{{"phone", phone}, {"code", last_code(phone)}});
    EXPECT_EQ(login.status, 200) << login.raw;
    auto token = login.body.value("token", "");
    if (!nickname.empty()) {
      EXPECT_EQ(api("PUT", "/me", json{{"nickname", nickname}}, token).status, 200);
    }
    clock_.advance_ms(61 * kvc::kSecondMs);  // past the per-phone code interval
    return token;
  }

  std::string private_space(const std::string& token) const {
    auto listing = get("/spaces", token);
    for (auto& s : listing.body["spaces"])
      if (s["kind"] == "private") return s["id"];
    return "";
  }

  // A presigned address of this server as a request target.
  std::string target_of(const std::string& url) const {
    EXPECT_EQ(url.rfind(origin(), 0), 0u) << url;
    return url.substr(origin().size());
  }

  Reply fetch(const std::string& method, const std::string& url,
              const std::optional<std::string>& body, const httplib::Headers& headers = {}) const {
    return fetch_url(method, url, body, headers);
  }

  Reply put_object(const std::string& url, const std::string& bytes,
                   const httplib::Headers& headers = {}) const {
    if (s3_) return fetch_url("PUT", url, bytes, headers);
    return request("PUT", target_of(url), bytes, headers, "application/octet-stream");
  }

  kvc::ObjectStore& objects() const { return service_->services().objects; }
  bool object_stored(const std::string& wid, const std::string& name) const {
    return objects().size(wid, name).has_value();
  }
  // Anything left of the work in the store (for the folder store: its folder itself).
  bool work_stored(const std::string& wid) const {
    if (s3_) return !objects().list(wid).empty();
    return fs::exists(data_dir() + "/objects/" + wid);
  }

  // Plans the files and PUTs the missing ones, as the client's upload loop does; returns the
  // number of bytes sent.
  size_t upload(const std::string& sid, const std::string& wid, const std::vector<Blob>& blobs,
                const std::string& token) const {
    json files = json::array();
    for (auto& b : blobs) files.push_back(b.item());
    auto plan =
        api("POST", "/spaces/" + sid + "/works/" + wid + "/uploads", json{{"files", files}}, token);
    EXPECT_EQ(plan.status, 200) << plan.raw;
    size_t sent = 0;
    for (auto& f : plan.body["files"]) {
      if (f["exists"].get<bool>()) continue;
      for (auto& b : blobs) {
        if (b.name() != f["name"]) continue;
        httplib::Headers h;
        for (auto& [k, v] : f["headers"].items()) h.emplace(k, v.get<std::string>());
        auto put = put_object(f["url"], b.bytes, h);
        EXPECT_EQ(put.status, 200) << put.raw;
        sent += b.bytes.size();
        break;
      }
    }
    return sent;
  }

  Reply commit(const std::string& sid, const std::string& wid, int64_t base,
               const std::vector<Blob>& blobs, const std::string& token,
               const json& draft = sample_draft("草稿"), int port = 0) const {
    json media = json::array();
    for (auto& b : blobs) media.push_back(b.name());
    return api("POST", "/spaces/" + sid + "/works/" + wid + "/versions",
               json{{"baseVersion", base}, {"draft", draft}, {"media", media}}, token, port);
  }

  std::string dir_;
  std::optional<kvc::S3Config> s3_;
  bool always_s3_ = false;  // for the tests of the S3 store itself
  std::string database_;    // the address of this test's PostgreSQL database, if any
  int port_ = 0;
  mutable kvc::ManualClock clock_{kvc::SystemClock().now_ms()};
  std::unique_ptr<kvc::Service> service_;
};

// A signed-in user with one registered work in the private space: tests of the object store.
class OneWork : public CloudTest {
 public:
  void SetUp() override {
    CloudTest::SetUp();
    token = sign_in("13600000001", "存储");
    sid = private_space(token);
    wid = api("POST", "/spaces/" + sid + "/works", json{{"name", "素材"}, {"folderId", nullptr}},
              token)
              .body["id"];
  }

  // The plan's entry for one blob: its PUT address and headers.
  json plan(const Blob& b) {
    auto r = api("POST", "/spaces/" + sid + "/works/" + wid + "/uploads",
                 json{{"files", json::array({b.item()})}}, token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["files"][0];
  }

  // The Code element of a store's XML error.
  static std::string code_of(const Reply& r) {
    auto b = r.raw.find("<Code>"), e = r.raw.find("</Code>");
    return b == std::string::npos ? "" : r.raw.substr(b + 6, e - b - 6);
  }

  std::string token, sid, wid;
};

class CloudSuite : public CloudTest, public ::testing::WithParamInterface<Stores> {
 public:
  Stores stores() const override { return GetParam(); }
};

}  // namespace kvtest

#define KV_ON_EVERY_STORE(suite)                                                     \
  INSTANTIATE_TEST_SUITE_P(Stores, suite, ::testing::ValuesIn(kvtest::all_stores()), \
                           [](const auto& info) { return kvtest::store_name(info.param); })
