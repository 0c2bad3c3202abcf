// Two kestavo-cloud instances on one PostgreSQL database serve as one: commits, sign-in codes,
// token renewal, rate limits, the sweeper and the schema.
#include <atomic>
#include <thread>

#include "cloud_fixture.hpp"
#include "pg_dialect.hpp"
#include "pg_store.hpp"
#include "schema.hpp"

namespace kvtest {
namespace {

// Instance A is the fixture's service; B has its own data folder but the same database, the
// same configured signing secret and, like one bucket, the same objects.
class Instances : public CloudTest {
 public:
  // Only the PostgreSQL store is used, since both instances must work on one database.
  Stores stores() const override { return {Meta::Postgres}; }
  void configure(kvc::Config& cfg) override {
    // A configured secret, carried into B's config below, lets both instances sign and verify the
    // same tokens.
    cfg.signing_secret = "a shared secret of at least 32 characters";
  }
  void SetUp() override {
    CloudTest::SetUp();
    auto cfg = config();
    // B gets its own data folder, created before the link. Its objects entry links to A's objects
    // folder, so an object written through either instance is found by both.
    cfg.data_dir = dir_ + "/data-b";
    fs::create_directories(cfg.data_dir);
    fs::create_directory_symlink(data_dir() + "/objects", cfg.data_dir + "/objects");
    // B runs on the fixture's clock_, so each advance_ms moves time for both instances at once.
    second_ = std::make_unique<kvc::Service>(cfg, clock_);
    // b keeps B's port. Tests pass it to the request helpers to reach B, and pass 0 to reach A.
    b = second_->start();
  }
  void TearDown() override {
    // B is stopped first, before the fixture's own teardown runs.
    second_.reset();
    CloudTest::TearDown();
  }
  std::string new_work(const std::string& sid, const std::string& token) {
    return api("POST", "/spaces/" + sid + "/works", json{{"name", "作品"}, {"folderId", nullptr}},
               token)
        .body["id"];
  }

  std::unique_ptr<kvc::Service> second_;
  int b = 0;
};

TEST_F(Instances, OfTwoCommitsOnOneBaseThroughEachInstanceExactlyOneWins) {
  auto token = sign_in("13700000001", "甲");
  auto sid = private_space(token);
  const Blob audio{std::string(4096, 'q'), "mp3"};
  // Twenty rounds, each on a new work, give the race many chances to interleave differently.
  for (int round = 0; round < 20; ++round) {
    auto wid = new_work(sid, token);
    upload(sid, wid, {audio}, token);
    // The base commit makes version 1. It goes through A on even rounds and through B on odd ones,
    // so round 3 uses B.
    ASSERT_EQ(commit(sid, wid, 0, {audio}, token, sample_draft("起"), round % 2 ? b : 0).status,
              200);
    std::atomic<int> ok{0}, conflict{0};
    std::string winner;
    std::vector<std::thread> racers;
    // There is one racer per instance, both committing on base 1. The draft name, 乙稿 for B and 甲稿
    // for A, marks who won.
    for (int port : {0, b})
      racers.emplace_back([&, port] {
        auto name = port ? "乙稿" : "甲稿";
        auto r = commit(sid, wid, 1, {audio}, token, sample_draft(name), port);
        if (r.status == 200) {
          ++ok;
          winner = name;
        }
        // A conflict counts only when the 409 names version 2, the winner's version.
        if (r.status == 409 && r.body["details"]["version"] == 2) ++conflict;
      });
    for (auto& t : racers) t.join();
    ASSERT_EQ(ok, 1) << "round " << round;
    ASSERT_EQ(conflict, 1) << "round " << round;
    // The stored document is the winner's: the loser wrote nothing over it.
    auto manifest = get("/spaces/" + sid + "/works/" + wid + "/download", token);
    ASSERT_EQ(manifest.body["version"], 2);
    // The draft is fetched through its address with no token, and its name must be the winner's.
    auto doc = request("GET", target_of(manifest.body["draft"]), std::nullopt, {});
    EXPECT_EQ(json::parse(doc.raw)["name"], winner) << "round " << round;
  }
}

TEST_F(Instances, ACodeRequestedOnOneSignsInOnTheOther) {
  const std::string phone = "13700000002";
  ASSERT_EQ(api("POST", "/sms", json{{"phone", phone}, {"captcha", "ok"}}).status, 200);
  // The per-phone interval holds across instances too.
  EXPECT_EQ(api("POST", "/sms", json{{"phone", phone}, {"captcha", "ok"}}, "", b).status, 429);
  auto code = last_code(phone);
  auto login = api("POST", "/sms-login", json{{"phone", phone}, {"code", code}}, "", b);
  ASSERT_EQ(login.status, 200) << login.raw;
  // A token issued by B is accepted by A.
  EXPECT_EQ(get("/me", login.body["token"], 0).status, 200);
  // Spent on B, so refused on A.
  EXPECT_EQ(api("POST", "/sms-login", json{{"phone", phone}, {"code", code}}).status, 400);
}

TEST_F(Instances, ATokenRenewedOnOneWorksOnTheOtherWithOneGracePeriod) {
  auto token = sign_in("13700000003", "丙");
  // Eight days on, the token is old enough that a request through A returns a successor in
  // X-Member-Token.
  clock_.advance_ms(8 * kvc::kDayMs);
  auto renewed = get("/me", token).header("X-Member-Token");
  ASSERT_FALSE(renewed.empty());
  // Both instances derive the same successor: they share the signing secret.
  EXPECT_EQ(get("/me", token, b).header("X-Member-Token"), renewed);
  EXPECT_EQ(get("/me", renewed, b).status, 200);
  // Renewal came before this advance. At 4 minutes the old token still passes on both instances
  // and at 6 it fails on both, so the grace period ends in between.
  clock_.advance_ms(4 * kvc::kMinuteMs);
  EXPECT_EQ(get("/me", token, 0).status, 200);  // within the grace period, on either
  EXPECT_EQ(get("/me", token, b).status, 200);
  clock_.advance_ms(2 * kvc::kMinuteMs);
  EXPECT_EQ(get("/me", token, 0).status, 401);
  EXPECT_EQ(get("/me", token, b).status, 401);
  EXPECT_EQ(get("/me", renewed, 0).status, 200);
}

TEST_F(Instances, RateLimitsAreOneBudgetOverBothInstances) {
  auto token = sign_in("13700000004", "丁");
  // Lookups alternate between A (even i) and B (odd i). With a budget of 30, the last 10 of the 40
  // are refused, whichever instance serves them.
  int limited = 0;
  // 30 lookups a minute per user: spread over two instances they must still run out.
  for (int i = 0; i < 40; ++i)
    if (get("/invites/1234567" + std::to_string(i % 10), token, i % 2 ? b : 0).status == 429)
      ++limited;
  EXPECT_EQ(limited, 10);  // the test's clock stands still: nothing refills
}

TEST_F(Instances, SweepersRunningOnBothPurgeEachItemOnce) {
  auto token = sign_in("13700000005", "戊");
  auto sid = private_space(token);
  const Blob audio{std::string(1000, 'z'), "mp3"};
  std::vector<std::string> works;
  for (int i = 0; i < 6; ++i) {
    works.push_back(new_work(sid, token));
    upload(sid, works.back(), {audio}, token);
    ASSERT_EQ(commit(sid, works.back(), 0, {audio}, token).status, 200);
    ASSERT_EQ(
        api("DELETE", "/spaces/" + sid + "/works/" + works.back(), std::nullopt, token).status,
        200);
  }
  // 31 days puts the six binned works past the 30-day retention.
  clock_.advance_ms(31 * kvc::kDayMs);
  // While A holds the sweep, B's sweeper stands aside.
  kvc::SweepReport inside;
  // run_exclusive holds A's sweep lock around B's whole pass and must report true. B's report must
  // then count no purged works.
  EXPECT_TRUE(service_->services().db.run_exclusive(
      "sweep", [&] { inside = second_->sweeper().run_once(); }));
  EXPECT_EQ(inside.works, 0);
  kvc::SweepReport ra, rb;
  // Both sweepers then race. Their counts must add to 6, so no work is purged twice or missed.
  std::thread ta([&] { ra = service_->sweeper().run_once(); });
  std::thread tb([&] { rb = second_->sweeper().run_once(); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra.works + rb.works, 6);
  for (auto& wid : works) EXPECT_FALSE(fs::exists(data_dir() + "/objects/" + wid));
  auto& db = service_->services().db;
  EXPECT_EQ(db.query_one("SELECT COUNT(*) FROM works")->i64(0), 0);
  EXPECT_EQ(db.query_one("SELECT COUNT(*) FROM purged_works")->i64(0), 0);
}

// Four stores open one fresh database at once, each on its own thread. None may throw, and each
// must report the last migration's version.
TEST(InstancesStarting, TogetherOnAFreshDatabaseMigrateOnce) {
  auto uri = PgCluster::shared().create_database();
  std::vector<std::unique_ptr<kvc::PgStore>> stores(4);
  std::vector<std::thread> starters;
  std::atomic<int> failed{0};
  for (auto& s : stores)
    starters.emplace_back([&] {
      try {
        s = std::make_unique<kvc::PgStore>(uri, 2);
      } catch (const std::exception&) {
        ++failed;
      }
    });
  for (auto& t : starters) t.join();
  EXPECT_EQ(failed, 0);
  for (auto& s : stores) {
    ASSERT_TRUE(s);
    EXPECT_EQ(s->schema_version(), static_cast<int>(kvc::kMigrations.size()));
  }
  // A single row in schema_version shows the schema was recorded once, not once per store.
  EXPECT_EQ(stores[0]->query_one("SELECT COUNT(*) FROM schema_version")->i64(0), 1);
  stores.clear();
  PgCluster::shared().drop_database(uri);
}

TEST(PgDialect, PlaceholdersAreNumberedOutsideQuotedTextOnly) {
  struct Case {
    const char* portable;
    const char* pg;
  };
  // Each ? outside quotes becomes $n, numbered from 1 in order. A ? inside single-quoted text,
  // even text with a doubled '', or inside a double-quoted name stays as it is, so case four gives
  // only $1 and $2.
  const Case cases[] = {
      {"SELECT 1", "SELECT 1"},
      {"a = ? AND b = ?", "a = $1 AND b = $2"},
      {"name = '?' OR x = ?", "name = '?' OR x = $1"},
      {"\"odd?name\" = ? AND y = 'it''s ?' AND z = ?",
       "\"odd?name\" = $1 AND y = 'it''s ?' AND z = $2"},
  };
  for (auto& c : cases) EXPECT_EQ(kvc::pg_statement(c.portable), c.pg) << c.portable;
}

TEST(PgDialect, SchemaTypesAreWidenedAndEveryTableKeepsAnInsertionOrder) {
  auto ddl = kvc::pg_schema(
      "CREATE TABLE t (\n  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n  at INTEGER NOT NULL\n);");
  // INTEGER widens to BIGINT, and the AUTOINCREMENT key becomes a BIGINT identity generated by
  // default. A rowid identity, generated always, is added as the first column.
  EXPECT_EQ(ddl,
            "CREATE TABLE t (\n  rowid BIGINT GENERATED ALWAYS AS IDENTITY,\n"
            "  seq BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n  at BIGINT NOT NULL\n);");
}

}  // namespace
}  // namespace kvtest
