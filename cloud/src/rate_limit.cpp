#include "rate_limit.hpp"

#include <algorithm>

namespace kvc {

bool RateLimiter::allow(const std::string& key, double burst, double per_second, int64_t now_ms) {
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
