/*
 * Counts a transfer's bytes and emits them as `transfer-progress` events. `advance` holds reports
 * back until an interval has passed since `last_`, while `finish` and a zero-byte `advance` report
 * at once.
 */
#include "transfer_progress.hpp"

#include "transfer_cancel.hpp"
#include "transfer_client.hpp"

namespace kv::transfer {

Progress::Progress(const std::string& id, Context& ctx)
    : id_(id), ctx_(ctx), last_(std::chrono::steady_clock::now()) {}

void Progress::begin(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
}

bool Progress::may_read() const {
  return !is_cancelled(id_);
}

void Progress::advance(std::size_t n) {
  done_ += n;
  const auto now = std::chrono::steady_clock::now();
  // With n == 0 the interval check is skipped and a report goes out now; otherwise only the call
  // that finds kProgressInterval elapsed since `last_` reports.
  if (n > 0 && now - last_ < kProgressInterval) return;
  report(now);
}

void Progress::finish() {
  report(std::chrono::steady_clock::now());
}

void Progress::report(std::chrono::steady_clock::time_point now) {
  // `last_` moves even when nothing listens, so the interval always counts from the latest report.
  last_ = now;
  if (!ctx_.emit) return;
  Json payload = Json::object();
  payload["id"] = id_;
  payload["done"] = done_;
  payload["total"] = total_;
  // A page that has gone away must not end the transfer.
  try {
    ctx_.emit("transfer-progress", payload);
  } catch (...) {
  }
}

}  // namespace kv::transfer
