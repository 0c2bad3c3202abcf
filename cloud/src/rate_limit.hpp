#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvc {

class MetaStore;

// Token buckets keyed by a string (user, IP, phone). In memory, so a restart forgives; in the
// store when several instances share it, so that a client spreading its requests over them
// still meets one limit.
class RateLimiter {
 public:
  // Takes one unit from the bucket `key` (capacity `burst`, refilled at `per_second`).
  bool allow(const std::string& key, double burst, double per_second, int64_t now_ms);
  void keep_in(MetaStore* shared) { shared_ = shared; }

 private:
  bool allow_shared(const std::string& key, double burst, double per_second, int64_t now_ms);

  struct Bucket {
    double level;
    int64_t at_ms;
    double burst;
    double per_second;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
  int64_t last_prune_ms_ = 0;
  MetaStore* shared_ = nullptr;
};

}  // namespace kvc
