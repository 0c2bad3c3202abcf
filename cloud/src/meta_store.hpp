#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kvc {

// The metadata store speaks a portable subset of SQL with "?" placeholders, so that another
// relational backend can stand in for SQLite without touching the endpoints.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

struct Row {
  std::vector<SqlValue> cols;
  bool is_null(size_t i) const { return std::holds_alternative<std::nullptr_t>(cols.at(i)); }
  int64_t i64(size_t i) const;
  std::string str(size_t i) const;  // "" for NULL
  std::optional<std::string> opt_str(size_t i) const;
  std::optional<int64_t> opt_i64(size_t i) const;
};

inline SqlValue sql_opt(const std::optional<std::string>& v) {
  return v ? SqlValue(*v) : SqlValue(nullptr);
}
inline SqlValue sql_opt(const std::optional<int64_t>& v) {
  return v ? SqlValue(*v) : SqlValue(nullptr);
}

// The store cannot be reached (server down, connection lost): the request may succeed later.
// Thrown only when nothing of the failed call was committed or when that cannot be known; in
// both cases the caller must not report success.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MetaStore {
 public:
  virtual ~MetaStore() = default;
  virtual std::vector<Row> query(std::string_view sql, const SqlParams& params = {}) = 0;
  virtual std::optional<Row> query_one(std::string_view sql, const SqlParams& params = {});
  // Returns the number of rows changed.
  virtual int64_t exec(std::string_view sql, const SqlParams& params = {}) = 0;
  // Runs fn as one transaction: everything or nothing. Transactions never interleave, which
  // also serialises the commits of a work, even between processes sharing the store. Nested
  // calls join the outer transaction. A shared store may run fn again after a conflict or a
  // lost connection, so fn starts from scratch each time (no appending to outer state).
  virtual void transaction(const std::function<void()>& fn) = 0;
  // True when several service processes may use this store at once, so that state they must
  // agree on (rate limits) has to live in it rather than in memory.
  virtual bool shared() const { return false; }
  // Runs fn unless another process sharing the store is running the job `name` right now;
  // false when skipped. A store of one machine has only this process.
  virtual bool run_exclusive(std::string_view name, const std::function<void()>& fn);
};

}  // namespace kvc
