#pragma once
#include <cstdint>
#include <functional>
#include <optional>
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

class MetaStore {
 public:
  virtual ~MetaStore() = default;
  virtual std::vector<Row> query(std::string_view sql, const SqlParams& params = {}) = 0;
  virtual std::optional<Row> query_one(std::string_view sql, const SqlParams& params = {});
  // Returns the number of rows changed.
  virtual int64_t exec(std::string_view sql, const SqlParams& params = {}) = 0;
  // Runs fn as one transaction: everything or nothing. Transactions never interleave, which
  // also serialises the commits of a work. Nested calls join the outer transaction.
  virtual void transaction(const std::function<void()>& fn) = 0;
};

}  // namespace kvc
