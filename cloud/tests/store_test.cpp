// The object store behind signed addresses: what it accepts, what it refuses, and that
// nothing half-written or out of place is ever stored.
#include <regex>
#include <thread>

#include "cloud_fixture.hpp"

namespace kvtest {
namespace {

class Store : public OneWork {
 public:
  bool stored(const Blob& b) { return fs::exists(data_dir() + "/objects/" + wid + "/" + b.name()); }

  size_t files_under(const std::string& dir) {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) ++n;
    return n;
  }
};

TEST_F(Store, TwentyConcurrentUploadsAllLand) {
  std::vector<Blob> blobs;
  for (int i = 0; i < 20; ++i) blobs.push_back({std::string(50000 + i, char('a' + i)), "mp3"});
  json files = json::array();
  for (auto& b : blobs) files.push_back(b.item());
  auto planned =
      api("POST", "/spaces/" + sid + "/works/" + wid + "/uploads", json{{"files", files}}, token);
  ASSERT_EQ(planned.body["files"].size(), 20u);
  std::vector<int> statuses(20);
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&, i] {
      auto& f = planned.body["files"][i];
      httplib::Headers h;
      for (auto& [k, v] : f["headers"].items()) h.emplace(k, v.get<std::string>());
      statuses[i] = put_object(f["url"], blobs[i].bytes, h).status;
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(statuses[i], 200) << i;
  EXPECT_EQ(commit(sid, wid, 0, blobs, token).status, 200);
  for (auto& b : blobs) EXPECT_TRUE(stored(b));
}

TEST_F(Store, WrongBytesAreRefusedAndNothingIsStored) {
  Blob b{"the real content", "srt"};
  auto f = plan(b);
  auto r = put_object(f["url"], "the fake content");  // same length, other bytes
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(code_of(r), "BadDigest");
  EXPECT_EQ(r.header("Content-Type"), "application/xml");
  EXPECT_FALSE(stored(b));
  EXPECT_EQ(files_under(data_dir() + "/objects"), 0u);  // no part file left behind either
  EXPECT_EQ(put_object(f["url"], b.bytes).status, 200);
  EXPECT_TRUE(stored(b));
}

TEST_F(Store, DigestHeaderAndLengthAreChecked) {
  Blob b{"some subtitle text", "srt"};
  auto url = plan(b)["url"].get<std::string>();
  auto malformed = put_object(url, b.bytes, {{"Content-MD5", "abc"}});
  EXPECT_EQ(code_of(malformed), "InvalidDigest");
  auto other = put_object(url, b.bytes, {{"Content-MD5", kvc::b64(std::string(16, 'x'))}});
  EXPECT_EQ(code_of(other), "BadDigest");
  auto shorter = put_object(url, b.bytes.substr(1));
  EXPECT_EQ(shorter.status, 400);
  EXPECT_EQ(code_of(shorter), "BadDigest");
  EXPECT_FALSE(stored(b));
}

TEST_F(Store, ASecondUploadOfAStoredObjectAnswersFileAlreadyExists) {
  Blob b{"cover", "png"};
  auto url = plan(b)["url"].get<std::string>();
  ASSERT_EQ(put_object(url, b.bytes).status, 200);
  auto again = put_object(url, b.bytes);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(code_of(again), "FileAlreadyExists");
  EXPECT_TRUE(plan(b)["exists"].get<bool>());
}

TEST_F(Store, ForgedExpiredOrRetargetedAddressesAre403) {
  Blob b{"audio bytes", "m4a"};
  const std::string url = plan(b)["url"];
  auto sig = url.find("&sig=");
  std::vector<std::string> refused = {
      url.substr(0, sig) + "&sig=AAAA" + url.substr(sig + 9),                   // forged signature
      std::regex_replace(url, std::regex("&s=\\d+"), "&s=999"),                 // other size
      std::regex_replace(url, std::regex(b.md5()), std::string(32, '0')),       // other object
      std::regex_replace(url, std::regex("/o/[^/]+/"), "/o/OtherWork000001/"),  // other work
  };
  for (auto& u : refused) {
    auto r = put_object(u, b.bytes);
    EXPECT_EQ(r.status, 403) << u;
  }
  clock_.advance_ms(6 * kvc::kHourMs + kvc::kMinuteMs);
  EXPECT_EQ(put_object(url, b.bytes).status, 403);
  EXPECT_FALSE(stored(b));
  EXPECT_EQ(files_under(data_dir() + "/objects"), 0u);
}

TEST_F(Store, KeysNeverLeaveTheObjectsFolder) {
  const std::string sig = "?e=9999999999&s=4&sig=x";
  for (const std::string& target : std::vector<std::string>{
           "/cut-store/o/..%2F..%2F..%2Ftmp/0123456789abcdef0123456789abcdef.mp3",
           "/cut-store/o/../0123456789abcdef0123456789abcdef.mp3",
           "/cut-store/o/" + wid + "/..%2F..%2Fkestavo-cloud.db",
           "/cut-store/o/" + wid + "/.part-x", "/cut-store/d/" + wid + "/..%2F1"}) {
    auto put = request("PUT", target + sig, std::string("abcd"), {}, "application/octet-stream");
    EXPECT_TRUE(put.status == 403 || put.status == 404) << target << " " << put.status;
    auto got = request("GET", target + sig, std::nullopt, {});
    EXPECT_TRUE(got.status == 403 || got.status == 404) << target << " " << got.status;
  }
  EXPECT_EQ(files_under(data_dir() + "/objects"), 0u);
}

TEST_F(Store, DownloadsAnswerRanges) {
  Blob b{std::string(1000, 'z') + "end", "wav"};
  upload(sid, wid, {b}, token);
  ASSERT_EQ(commit(sid, wid, 0, {b}, token).status, 200);
  auto manifest = get("/spaces/" + sid + "/works/" + wid + "/download", token);
  const std::string target = target_of(manifest.body["media"][0]["url"]);
  auto whole = request("GET", target, std::nullopt, {});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Length"), "1003");
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
  auto tail = request("GET", target, std::nullopt, {{"Range", "bytes=1000-"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.raw, "end");
  EXPECT_EQ(tail.header("Content-Range"), "bytes 1000-1002/1003");
  auto past = request("GET", target, std::nullopt, {{"Range", "bytes=1003-"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("Content-Range"), "bytes */1003");
  EXPECT_TRUE(past.raw.empty());
  auto forged = request("GET", target.substr(0, target.find("&sig=")) + "&sig=x", std::nullopt, {});
  EXPECT_EQ(forged.status, 403);
  // A download address does not open the upload door.
  EXPECT_EQ(put_object(manifest.body["media"][0]["url"], b.bytes).status, 403);
  clock_.advance_ms(25 * kvc::kHourMs);
  EXPECT_EQ(request("GET", target, std::nullopt, {}).status, 403);
}

}  // namespace
}  // namespace kvtest
