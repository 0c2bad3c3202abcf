/*
 * Conversions for result rows, and the default MetaStore behaviour that a backend may override.
 */
#include "meta_store.hpp"

#include <stdexcept>

namespace kvc {

int64_t Row::i64(size_t i) const {
  const auto& v = cols.at(i);
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  // A double is truncated toward zero, so 2.9 gives 2; NULL reads as 0 and text throws.
  if (auto d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (std::holds_alternative<std::nullptr_t>(v)) return 0;
  throw std::runtime_error("column is not a number");
}

std::string Row::str(size_t i) const {
  const auto& v = cols.at(i);
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  return {};
}

std::optional<std::string> Row::opt_str(size_t i) const {
  if (is_null(i)) return std::nullopt;
  return str(i);
}

std::optional<int64_t> Row::opt_i64(size_t i) const {
  if (is_null(i)) return std::nullopt;
  return i64(i);
}

std::optional<Row> MetaStore::query_one(std::string_view sql, const SqlParams& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  // Any further rows are dropped; only the first is returned.
  return std::move(rows.front());
}

bool MetaStore::run_exclusive(std::string_view, const std::function<void()>& fn) {
  // The default runs fn at once and always reports that it ran, since no other process shares the
  // store.
  fn();
  return true;
}

}  // namespace kvc
