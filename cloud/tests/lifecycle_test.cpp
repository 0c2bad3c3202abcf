// State over time and under load: racing commits, restarts, retention, tokens and codes.
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "cloud_fixture.hpp"

namespace kvtest {
namespace {

// Each test starts with one user signed in and that user's private space; token and sid feed every
// helper below. KV_ON_EVERY_STORE at the end runs these tests on each store.
class Lifecycle : public CloudSuite {
 public:
  void SetUp() override {
    CloudTest::SetUp();
    token = sign_in("13500000001", "老王");
    sid = private_space(token);
  }
  // Creates a top-level work with a null folderId and returns the id from the reply.
  std::string new_work(const std::string& name = "作品") {
    return api("POST", "/spaces/" + sid + "/works", json{{"name", name}, {"folderId", nullptr}},
               token)
        .body["id"];
  }
  // Creates, uploads and commits on base 0, which leaves the work at version 1. EXPECT rather than
  // ASSERT means a failed commit is reported and the id is still returned.
  std::string committed_work(const std::vector<Blob>& blobs) {
    auto wid = new_work();
    upload(sid, wid, blobs, token);
    EXPECT_EQ(commit(sid, wid, 0, blobs, token).status, 200);
    return wid;
  }
  // Runs one sweeper pass. Its report counts purged works and spaces, stale registrations and
  // garbage objects.
  kvc::SweepReport sweep() { return service_->sweeper().run_once(); }

  std::string token, sid;
  Blob audio{std::string(4096, 'q'), "mp3"};
};

TEST_P(Lifecycle, OfTwoRacingCommitsOnOneBaseExactlyOneWins) {
  // Five rounds, each on a new work at version 1. Both threads commit on base 1, so one makes
  // version 2 and the other must get a 409 naming version 2.
  for (int round = 0; round < 5; ++round) {
    auto wid = committed_work({audio});
    std::atomic<int> ok{0}, conflict{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 2; ++i)
      racers.emplace_back([&] {
        auto r = commit(sid, wid, 1, {audio}, token);
        if (r.status == 200) ++ok;
        if (r.status == 409 && r.body["details"]["version"] == 2) ++conflict;
      });
    for (auto& t : racers) t.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(conflict, 1);
    EXPECT_EQ(get("/spaces/" + sid + "/works/" + wid, token).body["version"], 2);
  }
}

TEST_P(Lifecycle, ARestartKeepsEveryRecordAndObject) {
  auto wid = committed_work({audio});
  auto before = get("/spaces/" + sid, token);
  // restart() brings the service back on the same data, and the listing must match the one read
  // before it.
  restart();
  EXPECT_EQ(get("/spaces/" + sid, token).body, before.body);  // the token survives too
  auto manifest = get("/spaces/" + sid + "/works/" + wid + "/download", token);
  ASSERT_EQ(manifest.status, 200);
  // Media and draft are fetched by the manifest's addresses. The draft must equal
  // sample_draft("草稿"), which is what committed_work stored.
  EXPECT_EQ(fetch("GET", manifest.body["media"][0]["url"], std::nullopt).raw, audio.bytes);
  EXPECT_EQ(fetch("GET", manifest.body["draft"], std::nullopt).body, sample_draft("草稿"));
  // Re-uploading sends zero bytes because the object still counts as present after the restart.
  EXPECT_EQ(upload(sid, wid, {audio}, token), 0u);
}

TEST_P(Lifecycle, TheSigningSecretIsPrivateToTheService) {
  struct stat st {};
  // The key file must exist, be readable and writable by its owner only (mode 0600), and be 32
  // bytes long.
  ASSERT_EQ(stat((data_dir() + "/signing.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_P(Lifecycle, BinnedWorksArePurgedAtThirtyDaysAndNotBefore) {
  auto wid = committed_work({audio});
  ASSERT_EQ(api("DELETE", "/spaces/" + sid + "/works/" + wid, std::nullopt, token).status, 200);
  // One minute short of 30 days, the sweep purges nothing, the work still reads with 200 and its
  // object is kept.
  clock_.advance_ms(30 * kvc::kDayMs - kvc::kMinuteMs);
  EXPECT_EQ(sweep().works, 0);
  EXPECT_EQ(get("/spaces/" + sid + "/works/" + wid, token).status, 200);
  EXPECT_TRUE(object_stored(wid, audio.name()));
  // Two more minutes makes 30 days and one minute. The sweep now purges the work, which reads 404,
  // its objects are gone and the space's used count drops to 0.
  clock_.advance_ms(2 * kvc::kMinuteMs);
  EXPECT_EQ(sweep().works, 1);
  EXPECT_EQ(get("/spaces/" + sid + "/works/" + wid, token).status, 404);
  EXPECT_FALSE(work_stored(wid));
  EXPECT_EQ(get("/spaces/" + sid, token).body["space"]["used"], 0);
}

TEST_P(Lifecycle, BinnedSpacesGoWithEverythingInThemAfterThirtyDays) {
  auto shared = api("POST", "/spaces", json{{"name", "公共"}}, token).body["id"].get<std::string>();
  auto wid =
      api("POST", "/spaces/" + shared + "/works", json{{"name", "w"}, {"folderId", nullptr}}, token)
          .body["id"]
          .get<std::string>();
  upload(shared, wid, {audio}, token);
  ASSERT_EQ(commit(shared, wid, 0, {audio}, token).status, 200);
  ASSERT_EQ(api("DELETE", "/spaces/" + shared, std::nullopt, token).status, 200);
  // 29 days binned is too early for the sweep. After a restore and a second binning, 30 days and 1
  // ms later the sweep takes the space, restore finds nothing (404) and the work inside is gone.
  clock_.advance_ms(29 * kvc::kDayMs);
  EXPECT_EQ(sweep().spaces, 0);
  ASSERT_EQ(api("POST", "/spaces/" + shared + "/restore", json::object(), token).status, 200);
  ASSERT_EQ(api("DELETE", "/spaces/" + shared, std::nullopt, token).status, 200);
  clock_.advance_ms(30 * kvc::kDayMs + 1);
  EXPECT_EQ(sweep().spaces, 1);
  EXPECT_EQ(api("POST", "/spaces/" + shared + "/restore", json::object(), token).status, 404);
  EXPECT_FALSE(work_stored(wid));
}

TEST_P(Lifecycle, StaleRegistrationsAndUnusedObjectsAreCleanedUp) {
  // This work is registered but never committed, so it becomes stale. wid's version 2 then
  // replaces old_cover with new_cover, leaving old_cover unreferenced.
  auto never_committed = new_work("还在上传");
  Blob old_cover{"old cover", "png"}, new_cover{"new cover", "png"};
  auto wid = committed_work({audio, old_cover});
  upload(sid, wid, {audio, new_cover}, token);
  ASSERT_EQ(commit(sid, wid, 1, {audio, new_cover}, token).status, 200);
  clock_.advance_ms(23 * kvc::kHourMs);
  EXPECT_EQ(sweep().garbage, 0);  // a young object may belong to a commit on its way
  // After 23 hours plus 7 days, the never-committed work is one stale registration, now 404, and
  // old_cover is one garbage object, now deleted, while new_cover stays.
  clock_.advance_ms(7 * kvc::kDayMs);
  auto report = sweep();
  EXPECT_EQ(report.stale, 1);
  EXPECT_EQ(report.garbage, 1);
  EXPECT_EQ(get("/spaces/" + sid + "/works/" + never_committed, token).status, 404);
  EXPECT_FALSE(object_stored(wid, old_cover.name()));
  EXPECT_TRUE(object_stored(wid, new_cover.name()));
  // Re-uploading the live version sends nothing, since audio and new_cover are both still stored.
  EXPECT_EQ(upload(sid, wid, {audio, new_cover}, token), 0u);
}

TEST_P(Lifecycle, TokensAreRenewedWithGraceForRequestsInFlight) {
  // Eight days makes the token due for renewal, and the successor comes back in X-Member-Token.
  clock_.advance_ms(8 * kvc::kDayMs);
  auto first = get("/me", token);
  auto renewed = first.header("X-Member-Token");
  ASSERT_FALSE(renewed.empty());
  EXPECT_NE(renewed, token);
  EXPECT_EQ(get("/me", token).header("X-Member-Token"), renewed);  // one successor for all
  // POST /token hands out that same successor rather than a new one.
  EXPECT_EQ(api("POST", "/token", std::nullopt, token).body["token"], renewed);
  EXPECT_EQ(get("/me", renewed).status, 200);
  // A successor is not itself renewed, so its replies carry no header.
  EXPECT_TRUE(get("/me", renewed).header("X-Member-Token").empty());
  // Renewal happened at the first /me after the advance. The old token passes 4 minutes later and
  // fails at 6, so the grace period ends in between.
  clock_.advance_ms(4 * kvc::kMinuteMs);
  EXPECT_EQ(get("/me", token).status, 200);  // still within the grace period
  clock_.advance_ms(2 * kvc::kMinuteMs);
  EXPECT_EQ(get("/me", token).status, 401);
  EXPECT_EQ(get("/me", renewed).status, 200);
  // After logout the successor is refused.
  ASSERT_EQ(api("POST", "/logout", json::object(), renewed).status, 200);
  EXPECT_EQ(get("/me", renewed).status, 401);
  clock_.advance_ms(61 * kvc::kDayMs);
}

TEST_P(Lifecycle, TokensExpireAfterSixtyDaysUnused) {
  auto other = sign_in("13500000002", "过期");
  // Sixty days with no use ends the token, and the reply carries the sign-in-again message.
  clock_.advance_ms(60 * kvc::kDayMs);
  auto r = get("/me", other);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.error(), "登录已失效，请重新登录");
}

TEST_P(Lifecycle, SignInCodesAreSingleUseLatestOnlyAndExpire) {
  const std::string phone = "13500000009";
  auto send = [&] { return api("POST", "/sms", json{{"phone", phone}, {"captcha", "ok"}}); };
  auto login = [&](const std::string& code) {
    return api("POST", "/sms-login", json{{"phone", phone}, {"code", code}});
  };
  // The send interval: a second request within the minute gets 429, and after 61 seconds a new
  // code is sent.
  ASSERT_EQ(send().status, 200);
  auto first = last_code(phone);
  EXPECT_EQ(send().status, 429);  // one code per minute
  clock_.advance_ms(61 * kvc::kSecondMs);
  ASSERT_EQ(send().status, 200);
  auto second = last_code(phone);
  ASSERT_NE(first, second);             // a new code never repeats the one it replaces
  // first is superseded by second, so it fails. second signs in once, as a new account with no
  // nickname, and fails when reused.
  EXPECT_EQ(login(first).status, 400);  // only the latest code counts
  auto ok = login(second);
  ASSERT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.body["user"]["nickname"].is_null());
  EXPECT_EQ(login(second).status, 400);  // used

  clock_.advance_ms(61 * kvc::kSecondMs);
  ASSERT_EQ(send().status, 200);
  auto code = last_code(phone);
  // wrong always differs from code: it is 0000 unless code is 0000, and then 1111.
  std::string wrong = code == "0000" ? "1111" : "0000";
  auto miss = login(wrong);
  EXPECT_EQ(miss.status, 400);
  EXPECT_EQ(miss.error().find("重新获取"), std::string::npos);  // retype, do not re-request
  // One miss plus these four makes five. After that even the right code is refused with the
  // re-request message.
  for (int i = 0; i < 4; ++i) login(wrong);
  EXPECT_NE(login(code).error().find("重新获取"), std::string::npos);  // five misses spend it

  clock_.advance_ms(61 * kvc::kSecondMs);
  ASSERT_EQ(send().status, 200);
  code = last_code(phone);
  // A code 5 minutes and 1 ms old is refused with the re-request message.
  clock_.advance_ms(5 * kvc::kMinuteMs + 1);
  EXPECT_NE(login(code).error().find("重新获取"), std::string::npos);
}

TEST_P(Lifecycle, AccountDeletionHandsOverSharesBinsTheRestAndFreesThePhone) {
  auto shared = api("POST", "/spaces", json{{"name", "组"}}, token).body["id"].get<std::string>();
  auto code = api("POST", "/spaces/" + shared + "/invite", json{{"days", nullptr}}, token)
                  .body["invite"]["code"]
                  .get<std::string>();
  // heir joins a minute before later, and the preview names heir as the one the shared space goes
  // to.
  auto heir = sign_in("13500000003", "继承");
  clock_.advance_ms(kvc::kMinuteMs);
  auto later = sign_in("13500000004", "后来");
  api("POST", "/invites/" + code + "/join", json::object(), heir);
  clock_.advance_ms(kvc::kMinuteMs);
  api("POST", "/invites/" + code + "/join", json::object(), later);
  auto wid =
      api("POST", "/spaces/" + shared + "/works", json{{"name", "w"}, {"folderId", nullptr}}, token)
          .body["work"]["id"]
          .get<std::string>();

  // The preview lists the owned spaces: the private one, to be binned, then the shared one, to be
  // transferred.
  auto preview = get("/delete-account", token);
  ASSERT_EQ(preview.status, 200);
  ASSERT_EQ(preview.body["owned"].size(), 2u);
  EXPECT_EQ(preview.body["owned"][0]["kind"], "private");
  EXPECT_EQ(preview.body["owned"][0]["action"], "trash");
  EXPECT_EQ(preview.body["owned"][1]["action"], "transfer");
  EXPECT_EQ(preview.body["owned"][1]["to"]["name"], "继承");

  // After deletion the old token fails, heir owns the shared space and its work, and the work's
  // last editor has no name.
  ASSERT_EQ(api("POST", "/delete-account", json::object(), token).status, 200);
  EXPECT_EQ(get("/me", token).status, 401);
  auto space = get("/spaces/" + shared, heir);
  ASSERT_EQ(space.status, 200);
  EXPECT_EQ(space.body["space"]["role"], "owner");
  EXPECT_EQ(space.body["works"][0]["id"], wid);
  EXPECT_TRUE(space.body["works"][0]["updatedBy"]["name"].is_null());  // "已注销的用户"
  // Signing in again with the freed phone gives a fresh account with no nickname.
  auto fresh = sign_in("13500000001");
  EXPECT_NE(get("/me", fresh).body["user"]["id"], preview.body["owned"][0]["to"]);
  EXPECT_TRUE(get("/me", fresh).body["user"]["nickname"].is_null());
}

TEST_P(Lifecycle, InvitationLookupsAreRateLimited) {
  int limited = 0;
  // Lookups cycle over ten codes. With 30 allowed, at least 4 of 35 must be refused, and one more
  // lookup after them is refused with the too-frequent message.
  for (int i = 0; i < 35; ++i)
    if (get("/invites/1234567" + std::to_string(i % 10), token).status == 429) ++limited;
  EXPECT_GE(limited, 4);
  auto r = get("/invites/12345678", token);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.error(), "操作太频繁，请稍后再试");
}

class Quota : public Lifecycle {
 public:
  // The 普通 tier's quota is set to 10000 bytes, so a few thousand bytes fill a space.
  void configure(kvc::Config& cfg) override { cfg.tiers["普通"].quota = 10000; }
};

TEST_P(Quota, ACommitBeyondTheSpaceQuotaIs413WithTheFigures) {
  auto wid = committed_work({audio});
  // used is read after the first commit. Adding the 8000-byte wav to the same document cannot fit,
  // so the commit gets 413 with quota, used and need, and the version stays 1.
  auto used = get("/spaces/" + sid, token).body["space"]["used"].get<int64_t>();
  Blob big{std::string(8000, 'b'), "wav"};
  upload(sid, wid, {big}, token);  // sent anyway: the plan's estimate left room for it
  auto r = commit(sid, wid, 1, {audio, big}, token);
  ASSERT_EQ(r.status, 413) << r.raw;
  EXPECT_EQ(r.body["details"]["quota"], 10000);
  EXPECT_EQ(r.body["details"]["used"], used);
  EXPECT_EQ(r.body["details"]["need"], 8000);  // the growth: same document, one more object
  EXPECT_EQ(get("/spaces/" + sid + "/works/" + wid, token).body["version"], 1);
}

// Bytes sent for a version that never commits still sit in the store: they count against the
// quota from the plan on, until a commit takes them in or they expire.
TEST_P(Quota, PlannedUploadsCountUntilCommittedOrExpired) {
  // Asks for upload addresses for the given files without sending any bytes.
  auto plan = [&](const std::string& wid, const std::vector<Blob>& blobs) {
    json files = json::array();
    for (auto& b : blobs) files.push_back(b.item());
    return api("POST", "/spaces/" + sid + "/works/" + wid + "/uploads", json{{"files", files}},
               token);
  };
  auto used_now = [&] { return get("/spaces/" + sid, token).body["space"]["used"].get<int64_t>(); };
  // a and b, 6000 bytes each, cannot both fit in 10000, while c, 500 bytes, fits beside a.
  Blob a{std::string(6000, 'a'), "wav"}, b{std::string(6000, 'b'), "wav"};
  Blob c{std::string(500, 'c'), "wav"};
  auto first = new_work(), second = new_work();
  EXPECT_EQ(upload(sid, first, {a}, token), a.bytes.size());  // planned and sent, not committed

  // a's 6000 sent bytes already count as used, so planning b needs 6000 more and is refused.
  auto refused = plan(second, {b});
  ASSERT_EQ(refused.status, 413) << refused.raw;
  EXPECT_EQ(refused.error(), "「我的空间」空间不够了");
  EXPECT_EQ(refused.body["details"], (json{{"quota", 10000}, {"used", 6000}, {"need", 6000}}));
  EXPECT_EQ(plan(first, {a}).status, 200);  // planning the same file again does not count twice

  ASSERT_EQ(commit(sid, first, 0, {a}, token).status, 200);  // the commit takes the bytes in
  // After the commit, used includes a and the draft, so it exceeds 6000. Planning c adds 500
  // pending bytes, which the next refusal shows as committed + 500.
  const int64_t committed = used_now();
  ASSERT_GT(committed, 6000);
  ASSERT_EQ(plan(second, {c}).status, 200);
  auto full = plan(second, {b});
  ASSERT_EQ(full.status, 413);
  EXPECT_EQ(full.body["details"]["used"], committed + 500);

  // A plan that is never sent expires with its addresses and the sweeper's grace period.
  clock_.advance_ms(6 * kvc::kHourMs + 24 * kvc::kHourMs + 1);
  // After 6 hours plus 24 hours and 1 ms, c's plan no longer counts and used is back to committed.
  // After a sweep, c can be planned again.
  full = plan(second, {b});
  ASSERT_EQ(full.status, 413);
  EXPECT_EQ(full.body["details"]["used"], committed);
  sweep();
  EXPECT_EQ(plan(second, {c}).status, 200);
}

KV_ON_EVERY_STORE(Lifecycle);
KV_ON_EVERY_STORE(Quota);

}  // namespace
}  // namespace kvtest
