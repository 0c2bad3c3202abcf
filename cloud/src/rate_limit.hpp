#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvc {

// Token buckets keyed by a string (user, IP, phone); memory only, so a restart forgives.
class RateLimiter {
 public:
  // Takes one unit from the bucket `key` (capacity `burst`, refilled at `per_second`).
  bool allow(const std::string& key, double burst, double per_second, int64_t now_ms);

 private:
  struct Bucket {
    double level;
    int64_t at_ms;
    double burst;
    double per_second;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
  int64_t last_prune_ms_ = 0;
};

}  // namespace kvc
