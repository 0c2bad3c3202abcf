#include "pg_store.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

#include "log.hpp"
#include "pg_dialect.hpp"
#include "schema.hpp"

namespace kvc {

struct PgStore::Conn {
  PGconn* pg = nullptr;
  std::unordered_map<std::string, bool> prepared;  // statement names prepared on this connection
  ~Conn() {
    if (pg) PQfinish(pg);
  }
};

namespace {

constexpr int kAttempts = 6;  // with the backoff below: about three seconds for a server restart
constexpr const char* kTransactionLock =
    "SELECT pg_advisory_xact_lock(hashtextextended('kestavo-cloud:transactions', 0)),"
    " pg_current_xact_id()::text";

// Why a statement failed: the connection went away (the statement may or may not have taken
// effect), a conflict the database asks us to retry, or anything else (a fault in the SQL, a
// constraint), which is passed up as it is.
enum class Kind { Lost, Conflict, Other };
struct PgFailure : std::runtime_error {
  PgFailure(Kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
  Kind kind;
};

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

[[noreturn]] void fail_from(PGconn* pg, const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  std::string message = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(pg));
  if (message.empty()) message = trimmed(PQerrorMessage(pg));
  // 08: connection exceptions; 57P01-57P03: the server is shutting down or starting.
  bool lost = PQstatus(pg) != CONNECTION_OK || code.starts_with("08") || code == "57P01" ||
              code == "57P02" || code == "57P03";
  bool conflict = code == "40001" || code == "40P01";
  throw PgFailure(lost       ? Kind::Lost
                  : conflict ? Kind::Conflict
                             : Kind::Other,
                  "database: " + message);
}

PGresult* checked(PGconn* pg, PGresult* r) {
  auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  try {
    fail_from(pg, r);
  } catch (...) {
    PQclear(r);
    throw;
  }
}

void plain(PGconn* pg, const std::string& sql) {
  PQclear(checked(pg, PQexec(pg, sql.c_str())));
}

PGconn* open_connection(const std::string& uri) {
  // The address's own connect_timeout, if any, wins: later parameters override earlier ones.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"5", "kestavo-cloud", uri.c_str(), nullptr};
  PGconn* pg = PQconnectdbParams(keys, values, 1);
  if (!pg) throw StoreUnavailable("database: out of memory");
  if (PQstatus(pg) != CONNECTION_OK) {
    auto why = trimmed(PQerrorMessage(pg));
    PQfinish(pg);
    throw StoreUnavailable("cannot connect to the database: " + why);
  }
  PQsetNoticeProcessor(
      pg, [](void*, const char*) {}, nullptr);
  return pg;
}

// An idle connection learns that the server went away (a restart, say) only from what arrived
// since it was last used; reading that now spares a statement sent into a dead connection.
void ensure_connected(PgStore::Conn& c, const std::string& uri) {
  if (c.pg && PQstatus(c.pg) == CONNECTION_OK && PQconsumeInput(c.pg) == 1 &&
      PQstatus(c.pg) == CONNECTION_OK && PQtransactionStatus(c.pg) == PQTRANS_IDLE)
    return;
  if (c.pg) PQfinish(c.pg);
  c.pg = nullptr;
  c.prepared.clear();
  c.pg = open_connection(uri);
}

Oid type_of(const SqlValue& v) {
  if (std::holds_alternative<int64_t>(v)) return 20;  // int8
  if (std::holds_alternative<double>(v)) return 701;  // float8
  return 0;                                           // inferred from the statement
}

std::string text_of(const SqlValue& v) {
  if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, *d).ptr;
    return std::string(buf, end);
  }
  return std::get<std::string>(v);
}

SqlValue value_of(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return nullptr;
  const char* text = PQgetvalue(r, row, col);
  std::string_view s(text, PQgetlength(r, row, col));
  switch (PQftype(r, col)) {
    case 16:  // bool
      return int64_t(s == "t");
    case 20:      // int8
    case 21:      // int2
    case 23:      // int4
    case 1700: {  // numeric: SUM over BIGINT
      int64_t n = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      if (ec == std::errc() && end == s.data() + s.size()) return n;
      return std::strtod(text, nullptr);
    }
    case 700:  // float4
    case 701:  // float8
      return std::strtod(text, nullptr);
    default:
      return std::string(s);
  }
}

void backoff(int attempt) {
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::min(1000, 50 << std::min(attempt, 6))));
}

bool is_read(std::string_view sql) {
  return sql.starts_with("SELECT ");
}

}  // namespace

struct PgStore::Result {
  PGresult* r;
  explicit Result(PGresult* p) : r(p) {}
  Result(Result&& o) noexcept : r(std::exchange(o.r, nullptr)) {}
  ~Result() { PQclear(r); }
};

bool is_pg_uri(const std::string& text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

PgStore::PgStore(std::string uri, int connections)
    : uri_(std::move(uri)), max_(std::max(2, connections)) {
  if (!is_pg_uri(uri_))
    throw std::runtime_error("database: not a PostgreSQL address (postgresql://…)");
  migrate();
}

PgStore::~PgStore() = default;

PgStore::Conn* PgStore::acquire() {
  Conn* c = nullptr;
  {
    std::unique_lock lock(pool_mu_);
    pool_cv_.wait(lock, [&] { return !idle_.empty() || static_cast<int>(all_.size()) < max_; });
    if (!idle_.empty()) {
      c = idle_.back();
      idle_.pop_back();
    } else {
      all_.push_back(std::make_unique<Conn>());
      c = all_.back().get();
    }
  }
  try {
    ensure_connected(*c, uri_);
  } catch (...) {
    release(c);
    throw;
  }
  return c;
}

// Connecting sends nothing, so it can be tried again without risk while the server restarts.
PgStore::Conn* PgStore::acquire_retrying() {
  for (int attempt = 1;; ++attempt) {
    try {
      return acquire();
    } catch (const StoreUnavailable&) {
      if (attempt >= kAttempts) throw;
    }
    backoff(attempt);
  }
}

void PgStore::release(Conn* c) {
  {
    std::lock_guard lock(pool_mu_);
    idle_.push_back(c);
  }
  pool_cv_.notify_one();
}

PgStore::Conn* PgStore::bound() {
  std::lock_guard lock(bound_mu_);
  auto it = bound_.find(std::this_thread::get_id());
  return it == bound_.end() ? nullptr : it->second;
}

void PgStore::bind(Conn* c) {
  std::lock_guard lock(bound_mu_);
  if (c)
    bound_[std::this_thread::get_id()] = c;
  else
    bound_.erase(std::this_thread::get_id());
}

const PgStore::Statement& PgStore::statement(std::string_view sql) {
  std::lock_guard lock(stmt_mu_);
  auto it = statements_.find(std::string(sql));
  if (it != statements_.end()) return *it->second;
  auto st = std::make_unique<Statement>(
      Statement{"kv" + std::to_string(statements_.size()), pg_statement(sql)});
  return *statements_.emplace(std::string(sql), std::move(st)).first->second;
}

PgStore::Result PgStore::run(Conn& c, std::string_view sql, const SqlParams& params) {
  const auto& st = statement(sql);
  const int n = static_cast<int>(params.size());
  if (!c.prepared.count(st.name)) {
    std::vector<Oid> types;
    for (auto& p : params) types.push_back(type_of(p));
    Result prepared(checked(
        c.pg, PQprepare(c.pg, st.name.c_str(), st.text.c_str(), n, n ? types.data() : nullptr)));
    c.prepared[st.name] = true;
  }
  std::vector<std::string> texts;
  std::vector<const char*> values;
  texts.reserve(params.size());
  for (auto& p : params) {
    bool null = std::holds_alternative<std::nullptr_t>(p);
    texts.push_back(null ? std::string() : text_of(p));
    values.push_back(null ? nullptr : texts.back().c_str());
  }
  return Result(checked(c.pg, PQexecPrepared(c.pg, st.name.c_str(), n, n ? values.data() : nullptr,
                                             nullptr, nullptr, 0)));
}

// Runs f on the transaction's connection, or on a pooled one. A read that lost its connection
// is tried again on a fresh one; a write is not, since it may have taken effect: the caller
// hears that the store is unavailable rather than a success that may not be true.
template <typename F>
auto PgStore::with_conn(bool repeatable, F&& f) {
  // Inside a transaction a failure goes up as it is: the transaction decides about retrying.
  if (Conn* c = bound()) return f(*c);
  for (int attempt = 1;; ++attempt) {
    Conn* c = acquire_retrying();
    try {
      auto out = f(*c);
      release(c);
      return out;
    } catch (const PgFailure& e) {
      release(c);
      bool again = e.kind == Kind::Conflict || (e.kind == Kind::Lost && repeatable);
      if (!again || attempt >= kAttempts) {
        if (e.kind == Kind::Other) throw std::runtime_error(e.what());
        throw StoreUnavailable(e.what());
      }
    } catch (...) {
      release(c);
      throw;
    }
    backoff(attempt);
  }
}

std::vector<Row> PgStore::query(std::string_view sql, const SqlParams& params) {
  return with_conn(is_read(sql), [&](Conn& c) {
    auto res = run(c, sql, params);
    std::vector<Row> rows;
    const int n = PQntuples(res.r), cols = PQnfields(res.r);
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
      Row row;
      row.cols.reserve(cols);
      for (int j = 0; j < cols; ++j) row.cols.push_back(value_of(res.r, i, j));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

int64_t PgStore::exec(std::string_view sql, const SqlParams& params) {
  return with_conn(false, [&](Conn& c) {
    auto res = run(c, sql, params);
    return int64_t(std::atoll(PQcmdTuples(res.r)));
  });
}

// One try of a transaction on c. Retry: nothing was committed and trying again is safe.
PgStore::Outcome PgStore::attempt(Conn& c, const std::function<void()>& fn) {
  std::string xid;
  try {
    plain(c.pg, "BEGIN");
    {
      Result lock(checked(c.pg, PQexec(c.pg, kTransactionLock)));
      xid = PQgetvalue(lock.r, 0, 1);
    }
    fn();
  } catch (const PgFailure& e) {
    if (PQstatus(c.pg) == CONNECTION_OK) PQclear(PQexec(c.pg, "ROLLBACK"));
    if (e.kind == Kind::Other) throw std::runtime_error(e.what());
    return Outcome::Retry;
  } catch (...) {
    if (PQstatus(c.pg) == CONNECTION_OK) PQclear(PQexec(c.pg, "ROLLBACK"));
    throw;
  }
  try {
    plain(c.pg, "COMMIT");
    return Outcome::Committed;
  } catch (const PgFailure& e) {
    if (e.kind == Kind::Conflict) return Outcome::Retry;
    if (e.kind == Kind::Other) throw std::runtime_error(e.what());
  }
  // The connection went away during COMMIT: only the server knows whether it happened.
  if (committed_after_loss(xid)) return Outcome::Committed;
  return Outcome::Retry;
}

// Waits longer than for a plain connection: answering "unavailable" for a commit that happened
// would send the client into a conflict with its own version.
bool PgStore::committed_after_loss(const std::string& xid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int attempt = 1; std::chrono::steady_clock::now() < deadline; ++attempt) {
    backoff(attempt);
    try {
      Conn* c = acquire();
      std::string status;
      try {
        auto res = run(*c, "SELECT pg_xact_status(CAST(? AS xid8))::text", {xid});
        status = PQntuples(res.r) ? PQgetvalue(res.r, 0, 0) : "";
      } catch (...) {
        release(c);
        throw;
      }
      release(c);
      if (status == "committed") return true;
      if (status == "aborted") return false;
    } catch (const std::exception&) {
      // still restarting
    }
  }
  log_line("database: the outcome of a commit is unknown (connection lost during COMMIT)");
  throw StoreUnavailable("database: connection lost while committing");
}

void PgStore::transaction(const std::function<void()>& fn) {
  if (bound()) return fn();  // joins the outer transaction
  for (int attempt = 1;; ++attempt) {
    Conn* c = acquire_retrying();
    bind(c);
    Outcome outcome;
    try {
      outcome = this->attempt(*c, fn);
    } catch (...) {
      bind(nullptr);
      release(c);
      throw;
    }
    bind(nullptr);
    release(c);
    if (outcome == Outcome::Committed) return;
    if (attempt >= kAttempts)
      throw StoreUnavailable("database: the transaction could not be completed");
    backoff(attempt);
  }
}

bool PgStore::run_exclusive(std::string_view name, const std::function<void()>& fn) {
  Conn* c = acquire_retrying();
  const std::string key = "kestavo-cloud:job:" + std::string(name);
  bool held = false;
  try {
    auto res = run(*c, "SELECT pg_try_advisory_lock(hashtextextended(?, 0))", {key});
    held = std::string_view(PQgetvalue(res.r, 0, 0)) == "t";
  } catch (const PgFailure& e) {
    release(c);
    throw StoreUnavailable(e.what());
  }
  if (!held) {
    release(c);
    return false;
  }
  // The lock lives as long as this session: it goes with the connection if that is lost.
  auto unlock = [&] {
    try {
      run(*c, "SELECT pg_advisory_unlock(hashtextextended(?, 0))", {key});
    } catch (const std::exception&) {
    }
    release(c);
  };
  try {
    fn();
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
  return true;
}

int PgStore::schema_version() {
  auto row = query_one("SELECT version FROM schema_version");
  return row ? static_cast<int>(row->i64(0)) : 0;
}

// Instances starting together take turns: the first brings the schema up, the others find it
// done. Each migration is one transaction with its version number.
void PgStore::migrate() {
  Conn* c = acquire();
  auto fail_with = [&](const std::exception& e) {
    release(c);
    throw StoreUnavailable(e.what());
  };
  try {
    plain(c->pg, "SELECT pg_advisory_lock(hashtextextended('kestavo-cloud:schema', 0))");
  } catch (const std::exception& e) {
    fail_with(e);
  }
  try {
    plain(c->pg, "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    Result have_r(checked(c->pg, PQexec(c->pg, "SELECT version FROM schema_version")));
    int have = PQntuples(have_r.r) ? std::atoi(PQgetvalue(have_r.r, 0, 0)) : 0;
    if (have > static_cast<int>(kMigrations.size()))
      throw std::runtime_error("the database was written by a newer kestavo-cloud");
    for (int v = have; v < static_cast<int>(kMigrations.size()); ++v) {
      plain(c->pg, "BEGIN");
      try {
        plain(c->pg, pg_schema(kMigrations[v]));
        plain(c->pg, "DELETE FROM schema_version");
        plain(c->pg, "INSERT INTO schema_version (version) VALUES (" + std::to_string(v + 1) + ")");
        plain(c->pg, "COMMIT");
      } catch (...) {
        PQclear(PQexec(c->pg, "ROLLBACK"));
        throw;
      }
    }
  } catch (const std::exception& e) {
    PQclear(PQexec(c->pg, "SELECT pg_advisory_unlock_all()"));
    release(c);
    throw std::runtime_error(e.what());
  }
  PQclear(PQexec(c->pg, "SELECT pg_advisory_unlock_all()"));
  release(c);
}

}  // namespace kvc
