// PostgreSQL going wrong: restarted in the middle of commits, down for a while, or named
// wrongly in the configuration. Nothing acknowledged is lost, nothing refused is half-done, and
// the service says what is wrong.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cloud_fixture.hpp"
#include "service_process.hpp"

namespace kvtest {
namespace {

// A cluster of this test's own, since the tests stop and restart it.
class PgFaults : public CloudTest {
 public:
  // The fixture runs with Meta::Postgres as its store, the one these tests break on purpose.
  Stores stores() const override { return {Meta::Postgres}; }
  // Hands the fixture this test's own cluster instead of the shared one, so stopping it disturbs
  // no other test process.
  PgCluster& cluster() override { return *own_; }
  void SetUp() override {
    // own_ is built before CloudTest::SetUp because cluster() dereferences it, and an empty
    // pointer there would crash; the default constructor makes and starts a cluster in a new
    // temporary folder.
    own_ = std::make_unique<PgCluster>();
    CloudTest::SetUp();
    token = sign_in("13300000001", "甲");
    sid = private_space(token);
  }
  void TearDown() override {
    // The service goes first while the cluster still exists; resetting own_ then stops the cluster
    // at once and removes its folder, since a default-constructed PgCluster owns it.
    CloudTest::TearDown();
    own_.reset();
  }
  // Creates a work and commits it once on base version 0, leaving it at version 1; the tests below
  // count versions from there.
  std::string committed_work() {
    auto wid = api("POST", "/spaces/" + sid + "/works",
                   json{{"name", "作品"}, {"folderId", nullptr}}, token)
                   .body["id"]
                   .get<std::string>();
    upload(sid, wid, {audio}, token);
    EXPECT_EQ(commit(sid, wid, 0, {audio}, token).status, 200);
    return wid;
  }
  // Follows the manifest's draft address and reads the name out of the stored document, showing
  // which commit's draft really landed.
  std::string stored_draft_name(const std::string& wid) {
    auto manifest = get("/spaces/" + sid + "/works/" + wid + "/download", token);
    auto doc = request("GET", target_of(manifest.body["draft"]), std::nullopt, {});
    return json::parse(doc.raw)["name"];
  }

  std::unique_ptr<PgCluster> own_;
  std::string token, sid;
  Blob audio{std::string(2048, 'r'), "mp3"};
};

TEST_F(PgFaults, ARestartInACommitBurstLeavesEveryCommitWholeOrAbsent) {
  constexpr int kWriters = 4;
  // last starts at the draft name that a commit without an explicit draft stores, which is what
  // committed_work's commit leaves behind.
  struct Tally {
    std::string wid, last = "草稿";
    int ok = 0, refused = 0, after_restart = 0;
    std::vector<int> odd;  // a 409 would be a refused commit that happened after all
  };
  std::vector<Tally> tallies(kWriters);
  for (auto& t : tallies) t.wid = committed_work();
  std::atomic<bool> restarted{false};
  std::atomic<int> acknowledged{0};
  std::vector<std::thread> writers;
  for (auto& t : tallies)
    writers.emplace_back([&, &t = t] {
      // Each writer commits at most 400 times and stops early after three commits acknowledged
      // once the restart is over. base is the version the next commit builds on: 1 after
      // committed_work, and raised only on a 200, so a refused commit is retried on the same base.
      for (int n = 0, base = 1; n < 400 && t.after_restart < 3; ++n) {
        // Read before sending, so only a commit that began after the server was back can count as
        // after_restart.
        bool after = restarted;
        auto name = "稿" + std::to_string(base);
        auto r = commit(sid, t.wid, base, {audio}, token, sample_draft(name));
        if (r.status == 200) {
          ++base, ++t.ok, ++acknowledged;
          t.last = name;
          if (after) ++t.after_restart;
        } else if (r.status == 503 && r.error() == "服务暂时不可用，请稍后再试") {
          ++t.refused;
        } else {
          t.odd.push_back(r.status);
        }
      }
    });
  // Waits at most 3000 × 10 ms = 30 s for 8 acknowledged commits in all, so the outage hits a
  // burst that is already flowing.
  for (int i = 0; i < 3000 && acknowledged < 2 * kWriters; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Down for longer than the service waits for it: some commits outlast the outage by waiting,
  // others are refused.
  own_->stop();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // pg_ctl start waits until the server accepts connections, so commits begun after the flag is
  // set meet a running server.
  own_->start();
  restarted = true;
  for (auto& w : writers) w.join();
  for (auto& t : tallies) {
    EXPECT_TRUE(t.odd.empty()) << ::testing::PrintToString(t.odd);
    EXPECT_EQ(t.after_restart, 3);  // the service came back by itself
    // Each acknowledged commit adds one version and a refused one none: a writer with 5
    // acknowledgements must stand at 1 + 5 = 6.
    EXPECT_EQ(get("/spaces/" + sid + "/works/" + t.wid, token).body["version"], 1 + t.ok);
    EXPECT_EQ(stored_draft_name(t.wid), t.last);
  }
}

TEST_F(PgFaults, WhileTheDatabaseIsDownRequestsAre503AndNothingIsRecorded) {
  auto wid = committed_work();
  own_->stop();
  // /me needs the database, so with the server stopped it must answer 503, and the CORS header
  // shows the error answer still carries the usual headers.
  auto me = get("/me", token);
  EXPECT_EQ(me.status, 503);
  EXPECT_EQ(me.error(), "服务暂时不可用，请稍后再试");
  EXPECT_EQ(me.header("Access-Control-Allow-Origin"), "*");
  own_->start();
  // The service is not restarted here: the same running service must reconnect by itself.
  ASSERT_EQ(get("/me", token).status, 200);
  // Base 1, the version committed_work left, since the refused request recorded nothing.
  EXPECT_EQ(commit(sid, wid, 1, {audio}, token, sample_draft("恢复后")).status, 200);
  EXPECT_EQ(stored_draft_name(wid), "恢复后");
}

TEST(PgStart, AWrongDatabaseIsNamedAtStartAndItsPasswordIsNot) {
  auto& pg = PgCluster::shared();
  // The shared cluster outlives this test, so a role left by an earlier run is dropped first or
  // CREATE ROLE would fail; NOLOGIN makes a role that exists but may not connect.
  pg.admin("DROP ROLE IF EXISTS kvlocked");
  pg.admin("CREATE ROLE kvlocked NOLOGIN");
  const std::string host = "host=" + pg.dir();
  struct Case {
    std::string database, expect;
  };
  // The addresses carry hunter2pw as a password, so the output can be searched for it.
  const Case cases[] = {
      {"mysql://db.example/cut", "not a PostgreSQL address"},
      {"postgresql:///cut?host=/nonexistent-socket-dir", "cannot connect to the database"},
      {"postgresql:///nosuchdb?user=kv&" + host, "\"nosuchdb\" does not exist"},
      {"postgresql://ghost:hunter2pw@/postgres?" + host, "\"ghost\" does not exist"},
      {"postgresql://kvlocked:hunter2pw@/postgres?" + host, "not permitted to log in"},
  };
  char tmpl[] = "/tmp/kvcloud-pgstart-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  for (auto& c : cases) {
    // Each run changes only KVCLOUD_DATABASE and reuses one data folder; it must exit 1 before it
    // prints listening, give the reason and leave the password out.
    auto [code, text] = run_cloud_tool({"--data", std::string(tmpl), "--listen", "127.0.0.1:0"},
                                       {"KVCLOUD_DATABASE=" + c.database});
    EXPECT_EQ(code, 1) << c.database << ": " << text;
    EXPECT_NE(text.find(c.expect), std::string::npos) << c.database << ": " << text;
    EXPECT_EQ(text.find("hunter2pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("listening"), std::string::npos) << text;
  }
  // A signing secret too short to be one is refused before anything starts.
  auto db = pg.create_database();
  auto [code, text] = run_cloud_tool({"--data", std::string(tmpl), "--listen", "127.0.0.1:0"},
                                     {"KVCLOUD_DATABASE=" + db, "KVCLOUD_SIGNING_SECRET=short"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("signingSecret must be at least 32 characters"), std::string::npos) << text;
  EXPECT_EQ(text.find("=short"), std::string::npos) << text;
  pg.drop_database(db);
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace kvtest
