/*
 * Wraps one SQLite connection for the metadata store. The constructor opens the database, sets WAL
 * mode, a busy timeout and foreign keys, and then migrates it. query and exec lock a recursive
 * mutex, take a statement from a cache keyed by SQL text, bind, step and reset. transaction counts
 * its nesting depth so only the outermost call issues BEGIN and COMMIT, and migrate runs each
 * schema step through it.
 */
#include "sqlite_store.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "schema.hpp"

namespace kvc {

namespace {
// db is null only when sqlite3_open_v2 could not allocate a handle, hence the out-of-memory text.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

SqliteStore::SqliteStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    fail(db_, "open " + path);
  sqlite3_busy_timeout(db_, 10000);  // the admin tool may write while the service runs
  // WAL lets readers proceed while one writer commits. foreign_keys is a per-connection setting,
  // so it must be set on every open.
  run_plain("PRAGMA journal_mode=WAL");
  run_plain("PRAGMA synchronous=NORMAL");
  run_plain("PRAGMA foreign_keys=ON");
  migrate();
}

SqliteStore::~SqliteStore() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void SqliteStore::run_plain(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(std::string("sqlite: ") + msg);
  }
}

// 0 means the table has no row, as in a fresh database.
int SqliteStore::schema_version() {
  auto row = query_one("SELECT version FROM schema_version");
  return row ? static_cast<int>(row->i64(0)) : 0;
}

// kMigrations[v] moves the schema from version v to v+1. With have=2 and five entries, steps 2, 3
// and 4 run and the stored version ends at 5. Each step commits together with its version row, so
// a failure leaves the last completed version recorded.
void SqliteStore::migrate() {
  std::lock_guard lock(mu_);
  run_plain("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  int have = schema_version();
  if (have > static_cast<int>(kMigrations.size()))
    throw std::runtime_error("the database was written by a newer kestavo-cloud");
  for (int v = have; v < static_cast<int>(kMigrations.size()); ++v) {
    transaction([&] {
      run_plain(kMigrations[v]);
      exec("DELETE FROM schema_version");
      exec("INSERT INTO schema_version (version) VALUES (?)", {int64_t(v + 1)});
    });
  }
}

// Statements stay cached until the destructor. A reused one is reset and its bindings cleared, so
// no state leaks between calls. Callers must hold mu_ because the handle is shared.
sqlite3_stmt* SqliteStore::prepare(std::string_view sql) {
  auto key = std::string(sql);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
      SQLITE_OK)
    fail(db_, "prepare");
  cache_.emplace(std::move(key), stmt);
  return stmt;
}

namespace {
// SQLite parameters are 1-based. Strings are bound with SQLITE_TRANSIENT, so SQLite copies them
// before params can go away.
void bind_all(sqlite3* db, sqlite3_stmt* stmt, const SqlParams& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    int idx = static_cast<int>(i + 1);
    int rc = std::visit(
        [&](auto&& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(stmt, idx);
          if constexpr (std::is_same_v<T, int64_t>) return sqlite3_bind_int64(stmt, idx, v);
          if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt, idx, v);
          if constexpr (std::is_same_v<T, std::string>)
            return sqlite3_bind_text(stmt, idx, v.data(), static_cast<int>(v.size()),
                                     SQLITE_TRANSIENT);
        },
        params[i]);
    if (rc != SQLITE_OK) fail(db, "bind");
  }
}

// TEXT and BLOB both fall to the default branch and become strings sized by the byte count, so
// embedded NULs survive. A null pointer becomes "".
SqlValue column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return int64_t(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_NULL:
      return nullptr;
    default: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(p ? p : "", sqlite3_column_bytes(stmt, i));
    }
  }
}
}  // namespace

std::vector<Row> SqliteStore::query(std::string_view sql, const SqlParams& params) {
  std::lock_guard lock(mu_);
  auto stmt = prepare(sql);
  bind_all(db_, stmt, params);
  std::vector<Row> rows;
  int n = sqlite3_column_count(stmt);
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // The statement is reset before throwing, so the cached copy is usable by the next caller.
    if (rc != SQLITE_ROW) {
      sqlite3_reset(stmt);
      fail(db_, "query");
    }
    Row row;
    row.cols.reserve(n);
    for (int i = 0; i < n; ++i) row.cols.push_back(column(stmt, i));
    rows.push_back(std::move(row));
  }
  sqlite3_reset(stmt);
  return rows;
}

// Any rows returned are stepped past and discarded. The result is sqlite3_changes, the row count
// of the last completed INSERT, UPDATE or DELETE on this connection.
int64_t SqliteStore::exec(std::string_view sql, const SqlParams& params) {
  std::lock_guard lock(mu_);
  auto stmt = prepare(sql);
  bind_all(db_, stmt, params);
  int rc = sqlite3_step(stmt);
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) fail(db_, "exec");
  return sqlite3_changes(db_);
}

// The mutex is held across fn, so other threads cannot interleave statements. A nested call only
// runs fn; its exception propagates to the outermost call, which rolls back everything.
void SqliteStore::transaction(const std::function<void()>& fn) {
  std::lock_guard lock(mu_);
  if (depth_ > 0) {
    ++depth_;
    try {
      fn();
    } catch (...) {
      --depth_;
      throw;
    }
    --depth_;
    return;
  }
  // IMMEDIATE takes the write lock at the start, so the busy timeout applies here rather than
  // partway through fn.
  run_plain("BEGIN IMMEDIATE");
  depth_ = 1;
  try {
    fn();
    run_plain("COMMIT");
    depth_ = 0;
  } catch (...) {
    depth_ = 0;
    // The rollback result is ignored so the original exception is the one rethrown.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace kvc
