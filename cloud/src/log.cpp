/*
 * Writes time-stamped lines to standard error unless quieted; the stamp is taken before the lock,
 * and the mutex keeps lines from different threads from interleaving.
 */
#include "log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "clock.hpp"
#include "text.hpp"

namespace kvc {

namespace {
std::mutex g_mu;
std::atomic<bool> g_quiet{false};
}  // namespace

void set_log_quiet(bool quiet) {
  g_quiet = quiet;
}

void log_line(const std::string& line) {
  if (g_quiet) return;
  auto stamp = iso_time(SystemClock().now_ms());
  std::lock_guard lock(g_mu);
  std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
}

}  // namespace kvc
