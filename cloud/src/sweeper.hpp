#pragma once
#include <string>
#include <vector>

#include "api.hpp"

namespace kvc {

// Removes works for good: their rows in one transaction, then their objects. A crash between
// the two leaves the ids in purged_works, which the next sweep finishes.
void purge_works(Services& svc, const std::vector<std::string>& wids);

struct SweepReport {
  int works = 0;    // binned works past retention
  int spaces = 0;   // binned spaces past retention
  int stale = 0;    // registrations that never committed
  int garbage = 0;  // objects no version refers to
};

// The retention rules, applied at the injected clock's time.
class Sweeper {
 public:
  explicit Sweeper(Services& svc) : svc_(svc) {}
  // One sweep, unless another instance sharing the store is sweeping (then nothing is done).
  SweepReport run_once();

 private:
  SweepReport sweep();
  void finish_purges();
  int collect_garbage(int64_t now);
  Services& svc_;
};

}  // namespace kvc
