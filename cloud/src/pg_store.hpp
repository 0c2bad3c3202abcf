#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "meta_store.hpp"

struct pg_conn;

namespace kvc {

// PostgreSQL through libpq, for any number of service processes on one database. A small pool
// of connections serves concurrent requests; a transaction keeps one connection for its thread.
// Transactions take one database-wide lock first, so they never interleave between processes
// either, exactly as SQLite's do within one.
class PgStore final : public MetaStore {
 public:
  // Connects and brings the schema up to date; throws with libpq's reason when it cannot.
  explicit PgStore(std::string uri, int connections = 8);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  std::vector<Row> query(std::string_view sql, const SqlParams& params = {}) override;
  int64_t exec(std::string_view sql, const SqlParams& params = {}) override;
  void transaction(const std::function<void()>& fn) override;
  bool shared() const override { return true; }
  bool run_exclusive(std::string_view name, const std::function<void()>& fn) override;
  int schema_version();

  struct Conn;

 private:
  struct Statement {
    std::string name, text;
  };
  enum class Outcome { Committed, Retry };

  Conn* acquire();
  Conn* acquire_retrying();
  void release(Conn* c);
  Conn* bound();
  void bind(Conn* c);
  const Statement& statement(std::string_view sql);
  struct Result;
  Result run(Conn& c, std::string_view sql, const SqlParams& params);
  template <typename F>
  auto with_conn(bool repeatable, F&& f);
  Outcome attempt(Conn& c, const std::function<void()>& fn);
  bool committed_after_loss(const std::string& xid);
  void migrate();

  std::string uri_;
  const int max_;
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::vector<std::unique_ptr<Conn>> all_;
  std::vector<Conn*> idle_;
  std::mutex bound_mu_;
  std::unordered_map<std::thread::id, Conn*> bound_;
  std::mutex stmt_mu_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

// True when `text` names a PostgreSQL database (postgres:// or postgresql://).
bool is_pg_uri(const std::string& text);

}  // namespace kvc
