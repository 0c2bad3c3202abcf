/*
 * Fans each emitted event out to every open stream. emit formats the frame once and queues a copy
 * per stream under one mutex. Each serve call holds its connection and wakes on the condition
 * variable to write whatever has queued. close_all marks every stream closed and makes later serve
 * calls answer 503.
 */
#include "event_hub.hpp"

#include <chrono>

namespace kv::http {

std::string sse_frame(const std::string& event, const std::string& data) {
  // JSON text never holds a raw line break, so one data line carries it whole.
  return "event: " + event + "\ndata: " + data + "\n\n";
}

void EventHub::emit(const std::string& event, const Json& payload) {
  const std::string frame = sse_frame(event, to_json_text(payload));
  std::lock_guard lock(mu_);
  for (const auto& s : streams_)
    if (s->queue.size() < kMaxQueued) s->queue.push_back(frame);
  cv_.notify_all();
}

std::size_t EventHub::listeners() const {
  std::lock_guard lock(mu_);
  return streams_.size();
}

void EventHub::close_all() {
  std::lock_guard lock(mu_);
  closing_ = true;
  for (const auto& s : streams_) s->closed = true;
  cv_.notify_all();
}

void EventHub::serve(Response& res, const Headers& extra) {
  Headers h = extra;
  h.emplace_back("Content-Type", "text/event-stream; charset=utf-8");
  h.emplace_back("Cache-Control", "no-store");
  h.emplace_back("X-Content-Type-Options", "nosniff");
  auto stream = std::make_shared<Stream>();
  {
    std::lock_guard lock(mu_);
    if (closing_) return (void)res.send(503, {}, "");
    streams_.insert(stream);
  }
  // The opening comment lets the page's EventSource report "open" at once.
  bool alive = res.begin(200, h, std::nullopt) && res.write(": connected\n\n");
  std::unique_lock lock(mu_);
  while (alive && !stream->closed) {
    // woke is false only when the wait times out with nothing queued and the stream not closed, so
    // the keep-alive comment goes out only after a silent interval.
    const bool woke = cv_.wait_for(lock, std::chrono::milliseconds(kKeepAliveMs),
                                   [&] { return stream->closed || !stream->queue.empty(); });
    std::string batch;
    while (!stream->queue.empty()) {
      batch += stream->queue.front();
      stream->queue.pop_front();
    }
    if (!woke) batch = ": keep-alive\n\n";
    if (batch.empty()) continue;
    // The lock is released while writing, so a slow peer does not block emit or the other streams.
    lock.unlock();
    alive = res.write(batch);
    lock.lock();
  }
  streams_.erase(stream);
}

}  // namespace kv::http
