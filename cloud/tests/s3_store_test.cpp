// The S3-compatible object store against a local S3 server that checks signatures: the
// addresses handed to clients, the answers clients read, and what the service says when the
// store is wrong, unreachable or out of step.
#include <cstdlib>

#include "cloud_fixture.hpp"
#include "s3_object_store.hpp"
#include "service_process.hpp"

namespace kvtest {
namespace {

// A missing needle is reported as a test failure and the string is returned unchanged, so the case
// still runs.
std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << s;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The real clock as a plain function, passed as the time source of S3ObjectStore; the skew test
// wraps it to shift time.
int64_t real_now_ms() {
  return kvc::SystemClock().now_ms();
}

class S3Store : public OneWork {
 public:
  // Set in the constructor, which gtest runs before SetUp, so the fixture's setup sees it.
  S3Store() { always_s3_ = true; }
  // Turns the plan's headers object into request headers, so a PUT sends exactly what a client was
  // told to send.
  static httplib::Headers headers_of(const json& f) {
    httplib::Headers h;
    for (auto& [k, v] : f["headers"].items()) h.emplace(k, v.get<std::string>());
    return h;
  }
  Blob audio{std::string(5000, 'm'), "mp3"};
};

TEST_F(S3Store, UploadAddressesPointAtTheBucketAndBindTheDigest) {
  auto f = plan(audio);
  const std::string url = f["url"];
  // rfind at 0 is a prefix test: a path-style address endpoint/bucket/work/file followed by the
  // query.
  EXPECT_EQ(url.rfind(s3_->endpoint + "/" + s3_->bucket + "/" + wid + "/" + audio.name() + "?", 0),
            0u)
      << url;
  // %3B is an encoded semicolon: the signature covers both content-md5 and host, so the digest
  // cannot be dropped or swapped.
  EXPECT_NE(url.find("X-Amz-SignedHeaders=content-md5%3Bhost"), std::string::npos) << url;
  // The header is the base64 of the raw 16 bytes behind the hex digest, the form Content-MD5
  // takes.
  EXPECT_EQ(f["headers"]["Content-MD5"], kvc::b64(kvc::md5_hex_to_bytes(audio.md5())));
  EXPECT_EQ(f["headers"]["Content-Type"], "audio/mpeg");

  auto h = headers_of(f);
  httplib::Headers other_digest{{"Content-MD5", kvc::b64(std::string(16, 'x'))}};
  Blob other{std::string(5000, 'n'), "mp3"};
  struct Case {
    const char* what;
    std::string url;
    std::string body;
    httplib::Headers headers;
    int status;
    const char* code;
  } cases[] = {
      {"without its Content-MD5", url, audio.bytes, {}, 403, ""},
      {"with another Content-MD5", url, audio.bytes, other_digest, 403, ""},
      {"with a forged signature", replace_once(url, "X-Amz-Signature=", "X-Amz-Signature=0"),
       audio.bytes, h, 403, ""},
      {"for another object", replace_once(url, audio.name(), other.name()), other.bytes, h, 403,
       ""},
      {"with other bytes of the same length", url, other.bytes, h, 400, "BadDigest"},
      {"with fewer bytes", url, audio.bytes.substr(1), h, 400, "BadDigest"},
  };
  // Signature failures give 403; a valid signature with a body that does not match the signed
  // digest gives 400 BadDigest, whether the bytes differ or one is missing. An empty code skips
  // the code check, and after every case neither object may exist.
  for (auto& c : cases) {
    auto r = put_object(c.url, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    if (*c.code) {
      EXPECT_EQ(code_of(r), c.code) << c.what;
    }
    EXPECT_FALSE(object_stored(wid, audio.name())) << c.what;
    EXPECT_FALSE(object_stored(wid, other.name())) << c.what;
  }
  // The untouched address with its headers succeeds, a repeat with the same bytes succeeds too,
  // and the plan then reports the file as present.
  ASSERT_EQ(put_object(url, audio.bytes, h).status, 200);
  EXPECT_EQ(put_object(url, audio.bytes, h).status, 200);  // S3 stores the same bytes again
  EXPECT_TRUE(plan(audio)["exists"].get<bool>());
  ASSERT_EQ(commit(sid, wid, 0, {audio}, token).status, 200);
}

TEST_F(S3Store, AnExpiredAddressIs403) {
  // Signed seven hours ago for six: what a client holding an old plan sends.
  kvc::sigv4::Credentials creds{s3_->access_key, s3_->secret_key, s3_->region};
  const auto host = s3_->endpoint.substr(7);
  const auto path = "/" + s3_->bucket + "/" + wid + "/" + audio.name();
  const auto md5 = kvc::b64(kvc::md5_hex_to_bytes(audio.md5()));
  // Signed at now minus 7 h and valid for 6 h, so it lapsed an hour ago though the signature is
  // otherwise correct.
  auto url = s3_->endpoint + path + "?" +
             kvc::sigv4::presign_query(creds, "PUT", path, {{"content-md5", md5}, {"host", host}},
                                       real_now_ms() / 1000 - 7 * 3600, 6 * 3600);
  auto r = put_object(url, audio.bytes, {{"Content-MD5", md5}});
  EXPECT_EQ(r.status, 403) << r.raw;
  EXPECT_FALSE(object_stored(wid, audio.name()));
}

TEST_F(S3Store, DownloadsAnswerRangesAndTheDocumentIsJson) {
  upload(sid, wid, {audio}, token);
  ASSERT_EQ(commit(sid, wid, 0, {audio}, token).status, 200);
  auto manifest = get("/spaces/" + sid + "/works/" + wid + "/download", token);
  const std::string url = manifest.body["media"][0]["url"];
  // The first X-Amz-SignedHeaders is followed by host alone: a download address binds no other
  // header, so a plain GET with a Range goes through.
  EXPECT_EQ(url.find("X-Amz-SignedHeaders=host&"), url.find("X-Amz-SignedHeaders"));
  // From 4990 to the end of a 5000-byte file: 10 bytes, reported as 4990-4999/5000 with status
  // 206.
  auto tail = fetch("GET", url, std::nullopt, {{"Range", "bytes=4990-"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.header("Content-Range"), "bytes 4990-4999/5000");
  EXPECT_EQ(tail.raw, std::string(10, 'm'));
  // A part file already complete: the client takes 416 as done.
  EXPECT_EQ(fetch("GET", url, std::nullopt, {{"Range", "bytes=5000-"}}).status, 416);
  // The draft address serves the committed document as it was stored, with a JSON content type.
  auto doc = fetch("GET", manifest.body["draft"], std::nullopt);
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(doc.body, sample_draft("草稿"));
  auto forged =
      fetch("GET", replace_once(url, "X-Amz-Signature=", "X-Amz-Signature=1"), std::nullopt);
  EXPECT_EQ(forged.status, 403);
}

TEST_F(S3Store, KeysOutsideTheWorkAreRefusedBeforeTheStoreIsAsked) {
  auto& store = objects();
  // Each key reaches outside its work: a .. segment in the name or the work, an encoded slash, a
  // .. after v1.json, or an empty work.
  const std::pair<std::string, std::string> keys[] = {
      {wid, "../" + audio.name()}, {"..", audio.name()},  {wid, "..%2F" + audio.name()},
      {wid + "/..", audio.name()}, {wid, "v1.json/../x"}, {"", audio.name()}};
  for (auto& [w, name] : keys) {
    // Every operation must throw invalid_argument itself, before any request goes out.
    EXPECT_THROW(store.size(w, name), std::invalid_argument) << w << " " << name;
    EXPECT_THROW(store.put_bytes(w, name, "x", true), std::invalid_argument) << name;
    EXPECT_THROW(store.presign_put(w, name, "x", 1000), std::invalid_argument) << name;
    EXPECT_THROW(store.remove(w, name), std::invalid_argument) << name;
  }
  // The store lists no work, so none of the calls wrote anything.
  EXPECT_TRUE(store.works().empty());
}

// The store stops answering while the service runs: requests that need it fail with a clear
// 503 (the commit with the contract's 500 {open}), and nothing is recorded.
TEST_F(S3Store, AnUnreachableStoreIs503AndNothingIsRecorded) {
  // A private emulator with its own bucket, so stopping it leaves the shared one running;
  // restart() makes the service use it.
  S3Emulator own;
  ASSERT_TRUE(own.start("alone"));
  s3_ = own.config();
  restart();
  token = sign_in("13600000002", "断线");
  sid = private_space(token);
  wid = api("POST", "/spaces/" + sid + "/works", json{{"name", "w"}, {"folderId", nullptr}}, token)
            .body["id"];
  upload(sid, wid, {audio}, token);
  ASSERT_EQ(commit(sid, wid, 0, {audio}, token).status, 200);
  // From here on the store is gone while the service keeps running.
  own.stop();

  auto planned = api("POST", "/spaces/" + sid + "/works/" + wid + "/uploads",
                     json{{"files", json::array({audio.item()})}}, token);
  EXPECT_EQ(planned.status, 503) << planned.raw;
  EXPECT_EQ(planned.error(), "服务暂时不可用，请稍后再试");
  // The commit is refused with 500 and lists the file still open, and version staying 1 shows
  // nothing was recorded.
  auto committed = commit(sid, wid, 1, {audio}, token);
  EXPECT_EQ(committed.status, 500) << committed.raw;
  EXPECT_EQ(committed.body["details"]["open"], json::array({audio.name()}));
  auto work = get("/spaces/" + sid + "/works/" + wid, token);
  EXPECT_EQ(work.body["version"], 1);
  auto listing = get("/spaces/" + sid, token);
  EXPECT_EQ(listing.status, 200);  // what needs no object still works
}

TEST(S3Start, AWrongStoreIsNamedAtStartAndTheSecretNever) {
  auto& emulator = shared_emulator();
  const std::string secret = "TopSecret-4711";
  struct Case {
    const char* what;
    std::function<void(kvc::S3Config&)> change;
    const char* says;
  } cases[] = {
      {"nothing listens", [](auto& c) { c.endpoint = "http://127.0.0.1:1"; },
       "cannot reach the object store"},
      {"a wrong secret", [&](auto& c) { c.secret_key = secret; }, "refused the credentials"},
      {"an unknown key", [&](auto& c) { c.access_key = "NOBODY", c.secret_key = secret; },
       "refused the credentials"},
      {"no such bucket", [](auto& c) { c.bucket = "missing-bucket"; }, "has no bucket"},
      {"not http", [](auto& c) { c.endpoint = "ftp://127.0.0.1"; }, "http:// or https://"},
      {"a path", [](auto& c) { c.endpoint += "/s3"; }, "scheme://host[:port]"},
      {"no secret", [](auto& c) { c.secret_key.clear(); }, "KVCLOUD_S3_SECRET_KEY"},
      {"no bucket", [](auto& c) { c.bucket.clear(); }, "bucket is missing"},
  };
  // Each case breaks one field of a working configuration. The constructor must throw
  // runtime_error naming the fault and never quoting the secret. Port 1 has nothing listening, and
  // the comma in the unknown-key lambda sets both fields.
  for (auto& c : cases) {
    auto cfg = emulator.config();
    c.change(cfg);
    try {
      // Construction alone must fail; getting past it is reported as a failure.
      kvc::S3ObjectStore store(cfg, real_now_ms);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << c.what;
    }
  }
}

// A clock an hour off either way: the store's own time is taken for every signature, so the
// service's requests and the clients' addresses stay valid.
TEST(S3Start, AClockAnHourOffSignsWithTheStoresTime) {
  auto cfg = fresh_bucket();
  // The local clock runs an hour ahead, then an hour behind.
  for (int64_t skew : {kvc::kHourMs, -kvc::kHourMs}) {
    kvc::S3ObjectStore store(cfg, [skew] { return real_now_ms() + skew; });
    // The store measures its offset from the server's time, which must cancel the skew to within 5
    // s.
    EXPECT_NEAR(double(store.clock_offset_ms()), double(-skew), 5000.0);
    ASSERT_EQ(store.put_bytes("w1", "v1.json", "{}", true), kvc::PutResult::Stored);
    const std::string md5 = kvc::b64(kvc::md5_hex_to_bytes(Blob{"x", "png"}.md5()));
    auto url = *store.presign_put("w1", Blob{"x", "png"}.name(), md5, 6 * kvc::kHourMs);
    const auto today = kvc::sigv4::amz_date(real_now_ms() / 1000);
    // The first 11 characters of the amz date are the day and the hour, so the presigned address
    // carries the real time, not the skewed one.
    EXPECT_NE(url.find("X-Amz-Date=" + today.substr(0, 11)), std::string::npos) << url;
    EXPECT_EQ(fetch_url("PUT", url, "x", {{"Content-MD5", md5}}).status, 200);
    EXPECT_EQ(store.size("w1", Blob{"x", "png"}.name()), 1);
  }
}

TEST(S3Start, VirtualHostAddressesNameTheBucketInTheHost) {
  S3Emulator vhost;
  // true makes the emulator accept bucket names in the host without checking them, so
  // media.s3.localhost reaches it.
  ASSERT_TRUE(vhost.start("media", true));
  auto by_host = vhost.config();
  by_host.endpoint = "http://s3.localhost:" + std::to_string(vhost.port());
  by_host.path_style = false;
  kvc::S3ObjectStore store(by_host, real_now_ms);
  ASSERT_EQ(store.put_bytes("w1", "v2.json", "{\"a\":1}", true), kvc::PutResult::Stored);
  auto url = *store.presign_get("w1", "v2.json", kvc::kHourMs);
  // With path_style off, the bucket moves into the host as media.s3.localhost, and the path starts
  // with the work.
  EXPECT_EQ(
      url.rfind("http://media.s3.localhost:" + std::to_string(vhost.port()) + "/w1/v2.json?", 0),
      0u)
      << url;
  EXPECT_EQ(fetch_url("GET", url, std::nullopt).raw, "{\"a\":1}");
  // The same object by path: the server found the bucket from the host name.
  kvc::S3ObjectStore by_path(vhost.config(), real_now_ms);
  // 7 is the byte count of {"a":1}, written through the host-style store and read back by path.
  EXPECT_EQ(by_path.size("w1", "v2.json"), 7);
  EXPECT_EQ(store.works(), std::vector<std::string>{"w1"});
}

// The executable reads the store from the environment alone, and its error output never
// carries the secret.
TEST(S3Start, TheStoreCanComeFromTheEnvironment) {
  auto cfg = fresh_bucket();
  char tmpl[] = "/tmp/kvcloud-s3env-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto run = [&](const std::string& secret) {
    // The store configuration reaches the executable only through environment variables on the
    // shell line; standard error goes to err.txt for the checks.
    std::string cmd = "KVCLOUD_S3_ENDPOINT=" + cfg.endpoint + " KVCLOUD_S3_BUCKET=" + cfg.bucket +
                      " KVCLOUD_S3_ACCESS_KEY=" + cfg.access_key +
                      " KVCLOUD_S3_SECRET_KEY=" + secret + " " + KV_CLOUD_PATH + " --data " + dir +
                      "/data sweep 2>" + dir + "/err.txt";
    int rc = std::system(cmd.c_str());
    std::ifstream in(dir + "/err.txt");
    // WEXITSTATUS unpacks the exit code from the status that std::system returns.
    return std::make_pair(WEXITSTATUS(rc), std::string(std::istreambuf_iterator<char>(in), {}));
  };
  auto [ok_rc, ok_err] = run(cfg.secret_key);
  EXPECT_EQ(ok_rc, 0) << ok_err;
  // A wrong secret must end with exit 1 and the refusal, and the output must not echo the secret.
  auto [bad_rc, bad_err] = run("Wrong-Secret-99");
  EXPECT_EQ(bad_rc, 1);
  EXPECT_NE(bad_err.find("refused the credentials"), std::string::npos) << bad_err;
  EXPECT_EQ(bad_err.find("Wrong-Secret-99"), std::string::npos) << bad_err;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace kvtest
