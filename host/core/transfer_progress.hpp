// Progress of one file transfer: counts the bytes of its data stream, refuses to go on once the
// transfer is cancelled, and reports `transfer-progress` to the page at a bounded rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bridge.hpp"

namespace kv::transfer {

class Progress {
 public:
  // The rate limit counts from now: the first report comes no sooner than one interval later.
  Progress(const std::string& id, Context& ctx);

  // Where the count stands when the data starts flowing, and the size expected in the end.
  void begin(std::uint64_t done, std::uint64_t total);

  // Asked before every read of the data stream: false once the transfer is cancelled.
  bool may_read() const;

  // Counts bytes read; reports when a whole interval has passed since the last report.
  void advance(std::size_t n);

  // The stream has ended: one last report, whatever the interval.
  void finish();

  std::uint64_t done() const { return done_; }

 private:
  void report(std::chrono::steady_clock::time_point now);

  const std::string& id_;
  Context& ctx_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace kv::transfer
