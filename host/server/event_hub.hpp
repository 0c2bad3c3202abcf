// Events host → page over Server-Sent Events. Any thread may emit; every open stream receives
// every event, in emission order. Events emitted while no stream is open are lost.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "bridge.hpp"
#include "http_server.hpp"

namespace kv::http {

class EventHub {
 public:
  static constexpr int kKeepAliveMs = 15'000;  // a comment line now and then finds dead peers
  static constexpr std::size_t kMaxQueued = 10'000;  // a stalled page must not grow us forever

  void emit(const std::string& event, const Json& payload);
  // Holds the connection as an event stream until the peer leaves or close_all() is called.
  void serve(Response& res, const Headers& extra);
  void close_all();
  std::size_t listeners() const;

 private:
  struct Stream {
    std::deque<std::string> queue;
    bool closed = false;
  };

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::shared_ptr<Stream>> streams_;
  bool closing_ = false;
};

// One event in the stream's wire form.
std::string sse_frame(const std::string& event, const std::string& data);

}  // namespace kv::http
