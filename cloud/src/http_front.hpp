#pragma once
#include <httplib.h>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "front_stream.hpp"

namespace kvc {

// The HTTP library's request handling (routing, handlers, answers), one request at a time.
class RequestServer : public httplib::Server {
 public:
  // Reads one request from the stream and writes its answer; false when the connection is
  // unusable. `close` makes the answer end the connection; `closed` is set when the client asked.
  bool serve(httplib::Stream& strm, bool close, bool& closed) {
    return process_request(strm, close, closed, nullptr);
  }
  // Streamed answers stop once the library believes its listening socket closed; the front
  // owns that socket, so it says which one it is (-1 when stopping).
  void set_listening(int fd) { svr_sock_ = fd; }
};

struct FrontLimits {
  int workers = 32;
  int idle_timeout_ms = 5000;    // a connection with no request begun
  int head_timeout_ms = 10000;   // first byte to the whole head (and a small body)
  int read_timeout_ms = 20000;   // a larger body, in a worker: longest wait for more bytes
  int write_timeout_ms = 30000;  // an answer: longest wait for the client to take more
  size_t max_head_bytes = 16u << 10;
  size_t buffered_body_bytes = 16u << 10;  // bodies up to this arrive whole before a worker
  int max_connections = 2048;
  int max_per_address = 64;      // open connections from one address
  int max_busy_per_address = 8;  // requests of one client in workers at once
  size_t keep_alive_max = 1000;
  std::vector<std::string> trusted_proxies;  // their X-Forwarded-For names the client
};

// Accepts connections and reads request heads without tying up a worker: every connection that
// has not sent a whole head (and, for small bodies, the whole body) waits here, in one epoll
// loop, under a total deadline. Only complete requests go to the worker pool, at most
// `max_busy_per_address` per client; the rest of a client's requests wait their turn here.
// When an address holds too many connections (or the service too many overall) the oldest one
// still waiting for a head is dropped to make room, so a flood of idle connections cannot lock
// out a new client.
class HttpFront {
 public:
  HttpFront(RequestServer& server, FrontLimits limits);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  int bind(const std::string& host, int port);  // returns the port; throws when it cannot
  void start();
  void stop();  // finishes the requests in workers, drops the rest

 private:
  struct Conn;
  struct Address {
    int open = 0;              // connections whose peer is this address
    int busy = 0;              // requests of this client in workers
    std::list<Conn*> waiting;  // its connections waiting for a head, oldest first
    std::deque<Conn*> queued;  // its complete requests waiting for a worker slot
  };

  void loop();
  void accept_all();
  void admit(int fd, const FrontStream::Peer& peer);
  void on_readable(Conn& c);
  void try_parse(Conn& c);
  void enter_waiting(Conn& c);
  void leave_waiting(Conn& c);
  bool evict_oldest(std::list<Conn*>& waiting);
  void queue_or_dispatch(Conn& c);
  void dispatch(Conn& c);
  void work(Conn& c);
  void take_returned();
  void reply_and_close(Conn& c, const char* response);
  void linger(Conn& c);
  void close_conn(Conn& c);
  void expire();
  void forget_if_unused(const std::string& address);
  bool trusted(const std::string& ip) const;

  RequestServer& server_;
  FrontLimits limits_;
  int listen_fd_ = -1, epoll_fd_ = -1, wake_fd_ = -1;
  std::thread thread_;
  std::unique_ptr<httplib::ThreadPool> pool_;
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;  // by descriptor
  std::unordered_map<std::string, Address> addresses_;
  std::list<Conn*> waiting_;  // every connection waiting for a head, oldest first
  int64_t last_expiry_ms_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex returned_mu_;
  std::vector<Conn*> returned_;  // handed back by workers
};

}  // namespace kvc
