// Moving a one-machine deployment (SQLite and the objects folder) to PostgreSQL and S3 with
// `kestavo-cloud migrate-to`: afterwards the service on the new stores answers as before, byte
// for byte, and running the command again changes nothing.
#include <cstdio>
#include <regex>

#include "cloud_fixture.hpp"
#include "service_process.hpp"

namespace kvtest {
namespace {

class Migration : public CloudTest {
 public:
  // Everything a client reads of one work: the manifest's draft and media, fetched.
  std::map<std::string, std::string> downloads(const std::string& sid, const std::string& wid) {
    std::map<std::string, std::string> out;
    auto manifest = get("/spaces/" + sid + "/works/" + wid + "/download", token);
    EXPECT_EQ(manifest.status, 200) << manifest.raw;
    auto doc = fetch("GET", manifest.body["draft"], std::nullopt);
    EXPECT_EQ(doc.status, 200);
    out["draft"] = doc.raw;
    for (auto& m : manifest.body["media"]) {
      auto obj = fetch("GET", m["url"], std::nullopt);
      EXPECT_EQ(obj.status, 200) << m["name"];
      out[m["name"]] = obj.raw;
    }
    return out;
  }
  std::string token;
};

TEST_F(Migration, TheScenarioReadsTheSameOnPostgresAndS3AndAgainAfterASecondRun) {
  token = sign_in("13700000001", "搬家");
  const auto sid = private_space(token);
  auto folder = api("POST", "/spaces/" + sid + "/folders",
                    json{{"name", "文件夹"}, {"parentId", nullptr}}, token);
  const std::string fid = folder.body["id"];
  std::vector<std::string> wids;
  const std::vector<Blob> files{{std::string(300000, 'a'), "mp3"},
                                {std::string(900, '\x02'), "wave"},
                                {"\x89PNG cover", "png"}};
  for (int i = 0; i < 3; ++i) {
    auto w = api("POST", "/spaces/" + sid + "/works",
                 json{{"name", "作品" + std::to_string(i)}, {"folderId", i ? json(fid) : json()}},
                 token);
    wids.push_back(w.body["id"]);
    std::vector<Blob> mine{files[0], files[i % 3], {"own " + std::to_string(i), "srt"}};
    upload(sid, wids.back(), mine, token);
    ASSERT_EQ(commit(sid, wids.back(), 0, mine, token).status, 200);
    auto edited = sample_draft("草稿" + std::to_string(i));
    ASSERT_EQ(commit(sid, wids.back(), 1, mine, token, edited).status, 200);
  }
  ASSERT_EQ(api("DELETE", "/spaces/" + sid + "/works/" + wids[2], std::nullopt, token).status,
            200);  // a binned work moves too
  auto shared = api("POST", "/spaces", json{{"name", "组"}}, token).body["id"].get<std::string>();

  std::map<std::string, std::map<std::string, std::string>> before;
  for (int i = 0; i < 2; ++i) before[wids[i]] = downloads(sid, wids[i]);
  const auto listing = get("/spaces/" + sid, token).body;
  const auto spaces = get("/spaces", token).body;
  service_.reset();

  // The target: PostgreSQL and a bucket, in a configuration file of its own folder.
  const std::string target = dir_ + "/target";
  fs::create_directories(target);
  const auto database = PgCluster::shared().create_database();
  const auto bucket = fresh_bucket();
  json cfg{{"database", database},
           {"objectStore",
            {{"type", "s3"},
             {"endpoint", bucket.endpoint},
             {"region", bucket.region},
             {"bucket", bucket.bucket},
             {"accessKey", bucket.access_key},
             {"secretKey", bucket.secret_key},
             {"pathStyle", true}}}};
  std::ofstream(target + "/config.json") << cfg.dump(2);

  auto first = run_cloud_tool({"--data", data_dir(), "migrate-to", target + "/config.json"});
  ASSERT_EQ(first.rc, 0) << first.out;
  EXPECT_NE(first.out.find("objects: 11 copied"), std::string::npos) << first.out;
  auto again = run_cloud_tool({"--data", data_dir(), "migrate-to", target + "/config.json"});
  ASSERT_EQ(again.rc, 0) << again.out;
  EXPECT_FALSE(std::regex_search(again.out, std::regex(R"([1-9][0-9]* (copied|updated))")))
      << again.out;
  EXPECT_NE(again.out.find("records works: 0 copied, 0 updated, 3 already there"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("objects: 0 copied (0 bytes), 11 already there, 0 failed"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find(bucket.secret_key + "\""), std::string::npos);

  // The service on the new stores, with the data folder the target's.
  s3_ = bucket;
  database_ = database;
  kvc::Config moved = config();
  moved.data_dir = target;
  service_ = std::make_unique<kvc::Service>(moved, clock_);
  port_ = service_->start();
  EXPECT_EQ(get("/spaces", token).body, spaces);  // the old sign-in holds
  EXPECT_EQ(get("/spaces/" + sid, token).body, listing);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(downloads(sid, wids[i]), before[wids[i]]) << i;
  EXPECT_FALSE(fs::exists(target + "/objects/" + wids[0]));  // the objects are in the bucket
  EXPECT_EQ(upload(sid, wids[0], {files[0]}, token), 0u);    // and count as present
  EXPECT_EQ(get("/spaces/" + shared, token).status, 200);
}

// A source object whose bytes no longer match its name is reported and left out; everything
// else still moves, and the command says it did not finish cleanly.
TEST_F(Migration, ADamagedObjectIsNamedAndNotCopied) {
  token = sign_in("13700000002", "损坏");
  const auto sid = private_space(token);
  auto wid =
      api("POST", "/spaces/" + sid + "/works", json{{"name", "w"}, {"folderId", nullptr}}, token)
          .body["id"]
          .get<std::string>();
  Blob good{"good bytes", "srt"}, bad{"soon damaged", "mp3"};
  upload(sid, wid, {good, bad}, token);
  ASSERT_EQ(commit(sid, wid, 0, {good, bad}, token).status, 200);
  service_.reset();
  std::ofstream(data_dir() + "/objects/" + wid + "/" + bad.name()) << "damaged";

  const std::string target = dir_ + "/target";
  fs::create_directories(target);
  std::ofstream(target + "/config.json") << "{}";  // SQLite and the objects folder over there
  auto r = run_cloud_tool({"--data", data_dir(), "migrate-to", target + "/config.json"});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find(wid + "/" + bad.name() + ": its bytes do not match its name"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(target + "/objects/" + wid + "/" + good.name()));
  EXPECT_FALSE(fs::exists(target + "/objects/" + wid + "/" + bad.name()));
  EXPECT_TRUE(fs::exists(target + "/kestavo-cloud.db"));

  std::ofstream(data_dir() + "/config.json") << "{}";
  auto same = run_cloud_tool({"--data", data_dir(), "migrate-to", data_dir() + "/config.json"});
  EXPECT_EQ(same.rc, 2);
  EXPECT_NE(same.out.find("names the same stores"), std::string::npos) << same.out;
}

}  // namespace
}  // namespace kvtest
