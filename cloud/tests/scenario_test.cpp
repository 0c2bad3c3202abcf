// The cloud round of the application's self-test, step by step against a real server.
#include "cloud_fixture.hpp"

namespace kvtest {
namespace {

class Scenario : public CloudSuite {};

TEST_P(Scenario, SelfTestRoundTripsAWorkThroughFourVersions) {
  // login: sign in by SMS, set a nickname; the private space appears.
  auto token = sign_in("13912345678", "自检员");
  auto me = get("/me", token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"]["phone"], "13912345678");
  const auto sid = private_space(token);
  ASSERT_FALSE(sid.empty());
  const auto base = "/spaces/" + sid;

  // mkdir
  auto folder = api("POST", base + "/folders",
                    json{{"name", "自检 20250301083000"}, {"parentId", nullptr}}, token);
  ASSERT_EQ(folder.status, 200) << folder.raw;
  const std::string fid = folder.body["id"];
  EXPECT_EQ(folder.body["folder"]["id"], fid);

  // upload1: register, plan (nothing exists), PUT, commit version 1.
  auto work = api("POST", base + "/works",
                  json{{"name", "自检 云空间 20250301083000"}, {"folderId", fid}}, token);
  ASSERT_EQ(work.status, 200) << work.raw;
  const std::string wid = work.body["id"];
  EXPECT_EQ(work.body["version"], 0);
  EXPECT_EQ(work.body["work"]["folderId"], fid);
  const std::vector<Blob> files{{std::string(70000, 'a'), "mp3"},
                                {std::string(700, '\x01'), "wave"},
                                {"\x89PNG fake cover", "png"}};
  json first_plan =
      api("POST", base + "/works/" + wid + "/uploads",
          json{{"files", json::array({files[0].item(), files[1].item(), files[2].item()})}}, token)
          .body;
  for (auto& f : first_plan["files"]) EXPECT_FALSE(f["exists"].get<bool>());
  EXPECT_EQ(upload(sid, wid, files, token), 70000u + 700u + 15u);
  auto v1 = commit(sid, wid, 0, files, token);
  ASSERT_EQ(v1.status, 200) << v1.raw;
  EXPECT_EQ(v1.body["version"], 1);
  auto got = get(base + "/works/" + wid, token);
  EXPECT_EQ(got.body["version"], 1);
  EXPECT_EQ(got.body["folderId"], fid);

  // upload2: nothing changed, nothing sent; upload3: only the document changed.
  EXPECT_EQ(upload(sid, wid, files, token), 0u);
  ASSERT_EQ(commit(sid, wid, 1, files, token).body["version"], 2);
  EXPECT_EQ(upload(sid, wid, files, token), 0u);
  auto edited = sample_draft("草稿");
  edited["cues"][0]["text"] = "改过的第一句";
  ASSERT_EQ(commit(sid, wid, 2, files, token, edited).body["version"], 3);

  // conflict: a commit on version 1 is refused with the current version and its author.
  auto stale = commit(sid, wid, 1, files, token);
  ASSERT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["details"]["version"], 3);
  EXPECT_EQ(stale.body["details"]["updatedBy"]["name"], "自检员");
  EXPECT_EQ(stale.body["details"]["updatedBy"]["tail"], "5678");
  EXPECT_TRUE(stale.body["details"]["updatedAt"].is_string());

  // download1: the manifest, the document (200, UTF-8 JSON) and every object with its MD5.
  auto manifest = get(base + "/works/" + wid + "/download", token);
  ASSERT_EQ(manifest.status, 200) << manifest.raw;
  EXPECT_EQ(manifest.body["version"], 3);
  auto doc = fetch("GET", manifest.body["draft"], std::nullopt);
  ASSERT_EQ(doc.status, 200);
  EXPECT_EQ(doc.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(doc.body, edited);
  EXPECT_EQ(doc.body["ratio"].get<double>(), 52.0 / 720.0);
  ASSERT_EQ(manifest.body["media"].size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto& m = manifest.body["media"][i];
    EXPECT_EQ(m["name"], files[i].name());
    EXPECT_EQ(m["size"], files[i].bytes.size());
    auto obj = fetch("GET", m["url"], std::nullopt);
    ASSERT_EQ(obj.status, 200);
    EXPECT_EQ(obj.raw, files[i].bytes);
  }
  // A resumed download asks for the rest only.
  auto ranged =
      fetch("GET", manifest.body["media"][0]["url"], std::nullopt, {{"Range", "bytes=69990-"}});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("Content-Range"), "bytes 69990-69999/70000");
  EXPECT_EQ(ranged.raw, std::string(10, 'a'));

  // renameWork, download2 (new name), upload4 from the download, move to the root and back.
  ASSERT_EQ(api("PUT", base + "/works/" + wid, json{{"name", "改名后的作品"}}, token).status, 200);
  auto renamed = get(base + "/works/" + wid + "/download", token);
  EXPECT_EQ(renamed.body["work"]["name"], "改名后的作品");
  EXPECT_EQ(renamed.body["work"]["version"], 3);
  EXPECT_EQ(upload(sid, wid, files, token), 0u);
  ASSERT_EQ(commit(sid, wid, 3, files, token, doc.body).body["version"], 4);
  EXPECT_EQ(api("PUT", base + "/works/" + wid, json{{"folderId", nullptr}}, token).body["folderId"],
            nullptr);
  EXPECT_EQ(api("PUT", base + "/works/" + wid, json{{"folderId", fid}}, token).body["folderId"],
            fid);
  auto listing = get(base, token);
  ASSERT_EQ(listing.body["folders"].size(), 1u);
  EXPECT_EQ(listing.body["works"][0]["version"], 4);
  EXPECT_EQ(listing.body["space"]["used"], listing.body["works"][0]["size"]);

  // clean-up: bin, restore, bin again, purge, remove the empty folder.
  ASSERT_EQ(api("DELETE", base + "/works/" + wid, std::nullopt, token).status, 200);
  EXPECT_TRUE(get(base + "/works/" + wid, token).body["deletedAt"].is_string());
  ASSERT_EQ(api("POST", base + "/works/" + wid + "/restore", json::object(), token).status, 200);
  EXPECT_TRUE(get(base + "/works/" + wid, token).body["deletedAt"].is_null());
  ASSERT_EQ(api("DELETE", base + "/works/" + wid, std::nullopt, token).status, 200);
  ASSERT_EQ(api("DELETE", base + "/works/" + wid + "?purge=1", std::nullopt, token).status, 200);
  EXPECT_EQ(get(base + "/works/" + wid, token).status, 404);
  EXPECT_FALSE(work_stored(wid));
  EXPECT_EQ(api("DELETE", base + "/folders/" + fid, std::nullopt, token).status, 200);
  auto empty = get(base, token);
  EXPECT_TRUE(empty.body["folders"].empty());
  EXPECT_EQ(empty.body["space"]["used"], 0);
}

KV_ON_EVERY_STORE(Scenario);

}  // namespace
}  // namespace kvtest
