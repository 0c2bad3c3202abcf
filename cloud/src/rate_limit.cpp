#include "rate_limit.hpp"

#include <algorithm>

#include "meta_store.hpp"

namespace kvc {

// One statement, so the read and the update of a bucket are atomic between instances; no row
// comes back when the bucket is empty. Written for PostgreSQL, the only shared store. An
// instance whose clock is behind never refills a bucket backwards.
bool RateLimiter::allow_shared(const std::string& key, double burst, double per_second,
                               int64_t now_ms) {
  if (burst < 1.0) return false;
  auto rows = shared_->query(
      "INSERT INTO rate_buckets AS b (key, level, at_ms) VALUES (?, ?, ?)"
      " ON CONFLICT (key) DO UPDATE SET at_ms = GREATEST(b.at_ms, excluded.at_ms),"
      " level = LEAST(?, b.level + GREATEST(0, excluded.at_ms - b.at_ms) * ?) - 1"
      " WHERE LEAST(?, b.level + GREATEST(0, excluded.at_ms - b.at_ms) * ?) >= 1"
      " RETURNING level",
      {key, burst - 1.0, now_ms, burst, per_second / 1000.0, burst, per_second / 1000.0});
  return !rows.empty();
}

bool RateLimiter::allow(const std::string& key, double burst, double per_second, int64_t now_ms) {
  if (shared_) return allow_shared(key, burst, per_second, now_ms);
  std::lock_guard lock(mu_);
  if (now_ms - last_prune_ms_ > 600000) {
    // Full buckets carry no information; dropping them bounds memory.
    std::erase_if(buckets_, [&](auto& kv) {
      auto& b = kv.second;
      return b.level + (now_ms - b.at_ms) / 1000.0 * b.per_second >= b.burst;
    });
    last_prune_ms_ = now_ms;
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst, now_ms, burst, per_second});
  auto& b = it->second;
  if (!fresh) {
    b.level = std::min(burst, b.level + (now_ms - b.at_ms) / 1000.0 * per_second);
    b.at_ms = now_ms;
  }
  if (b.level < 1.0) return false;
  b.level -= 1.0;
  return true;
}

}  // namespace kvc
