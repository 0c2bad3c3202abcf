#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "meta_store.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kvc {

// One connection guarded by a mutex: SQLite serialises writers anyway, and queries here are
// short, so a single connection with cached statements is both simple and fast.
class SqliteStore final : public MetaStore {
 public:
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  std::vector<Row> query(std::string_view sql, const SqlParams& params = {}) override;
  int64_t exec(std::string_view sql, const SqlParams& params = {}) override;
  void transaction(const std::function<void()>& fn) override;
  int schema_version();

 private:
  sqlite3_stmt* prepare(std::string_view sql);
  void run_plain(const char* sql);
  void migrate();

  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;
  int depth_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace kvc
