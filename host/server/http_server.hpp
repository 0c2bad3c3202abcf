// A small HTTP/1.1 server for the page's loopback origin. It knows only what the page and its
// media elements send: one request at a time per connection, bodies by Content-Length, answers
// either whole or streamed (files, the event stream).
//
// Any program of the machine can connect, so a connection costs no thread until it has sent a
// whole request head: one thread reads every head under a total deadline and answers whatever is
// refused from the head alone (the token gate included). Only then does a request go to one of a
// bounded set of worker threads, where a command may wait for its answer without holding up other
// connections. Past the connection cap, the connection that has waited longest for its head is
// dropped, so a crowd of silent or trickling connections cannot keep the page out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Limits {
  std::size_t max_head_bytes = 64 * 1024;
  std::uint64_t max_body_bytes = 2ull << 30;  // raw-body writes of large pictures
  int idle_timeout_ms = 120'000;              // a kept-alive connection between requests
  int head_timeout_ms = 10'000;               // a whole head, from accept or from its first byte
  int body_timeout_ms = 30'000;               // a body that stops arriving
  std::size_t max_connections = 256;          // open at once, whatever state they are in
  std::size_t max_workers = 64;               // threads running requests
};

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // before '?', still percent-encoded
  std::string query;   // after '?', still percent-encoded
  Headers headers;     // names in lower case
  std::string body;

  // The first header of that (lower-case) name, or null.
  const std::string* header(std::string_view name) const;
};

// Parses a request head (up to and without the blank line). 0 when it is a request this server
// reads, otherwise the status that refuses it: 400 for a malformed line, two Host headers or two
// different lengths (a proxy in between could read another request out of the same bytes).
int parse_head(std::string_view head, Request& req);

// One answer on one connection: either send() once, or begin() then write() any number of times.
class Response {
 public:
  // `nonblocking`: a send that would wait fails instead (the head reader must never wait).
  Response(int fd, bool head, bool nonblocking = false)
      : fd_(fd), head_(head), nonblocking_(nonblocking) {}

  bool head() const { return head_; }
  bool started() const { return started_; }

  // A whole answer with its Content-Length (no body bytes are sent for HEAD).
  bool send(int status, const Headers& headers, std::string_view body);
  // Starts a streamed answer. Without a length the body ends when the connection closes.
  bool begin(int status, const Headers& headers, std::optional<std::uint64_t> length);
  // Starts an answer of unknown length that keeps the connection: its body goes in chunks, each
  // write() one chunk, and end_chunks() closes it.
  bool begin_chunked(int status, const Headers& headers);
  bool end_chunks();
  // Body bytes of a streamed answer; false once the peer is gone. Swallowed for HEAD.
  bool write(std::string_view bytes);
  // Body bytes of a streamed answer straight from a file, without copying them through us.
  // False when the peer left or the file ended early.
  bool write_file(int file_fd, std::uint64_t offset, std::uint64_t length);

  // True when the connection must close after this answer (asked for, or the peer is gone).
  bool closes() const { return close_ || failed_; }
  void close_after() { close_ = true; }

 private:
  static constexpr std::size_t kCopyLimit = 64 * 1024;
  bool send_all(std::string_view bytes, bool more = false);
  std::string head_text(int status, const Headers& headers, std::optional<std::uint64_t> length);

  int fd_;
  bool head_;
  bool nonblocking_;
  bool started_ = false;
  bool chunked_ = false;
  bool close_ = false;
  bool failed_ = false;
};

// Runs on the head reader before the body is read: an answer here (the connection then closes)
// refuses the request without reading or running anything. It must not wait for anything.
using Gate = std::function<bool(const Request& headers_only, Response& res)>;
using Handler = std::function<void(const Request&, Response&)>;
// Starts a thread; throws (std::system_error) when the system refuses one.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

class Server {
 public:
  explicit Server(Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0 = any free port). Returns an error text, or empty on success.
  std::string bind(int port);
  int port() const { return port_; }

  // Tests replace how worker threads start to see what a refused thread does.
  void set_thread_starter(ThreadStarter starter) { starter_ = std::move(starter); }

  // Starts serving. Returns an error text, or empty on success.
  std::string start(Gate gate, Handler handler);
  // Stops accepting, ends every open connection and waits for the threads.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;

  // A connection the head reader owns: waiting for a head, or draining after a refusal.
  struct Waiting {
    std::string buf;  // bytes read and not used yet
    Clock::time_point since;
    Clock::time_point deadline;
    bool idle = false;  // kept alive, no byte of the next head yet
    bool draining = false;
    std::size_t drained = 0;
  };
  // A request whose head is in, for a worker.
  struct Ready {
    int fd = -1;
    Request req;
    std::uint64_t length = 0;
    std::string rest;  // bytes after the head
  };
  // A connection a worker hands back.
  struct Returned {
    int fd = -1;
    std::string rest;
    bool close = false;
  };

  // Head reader.
  void read_loop();
  void accept_all();
  void admit(int fd);
  void add_waiting(int fd, std::string buf, bool idle, bool draining);
  void on_readable(int fd);
  void try_head(int fd, Waiting& w);
  void refuse(int fd, Waiting& w, int status, std::string_view text);
  void drain(int fd, Waiting& w);
  void set_deadline(Waiting& w, Clock::time_point when);
  void drop(int fd);
  bool evict_oldest();
  void expire();
  int wait_ms() const;
  void take_returned();
  bool hand_off(int fd, Ready ready);

  // Workers.
  void work_loop();
  Returned serve(Ready& r);
  void give_back(Returned r);
  void wake();

  Limits limits_;
  ThreadStarter starter_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  Gate gate_;
  Handler handler_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::unordered_map<int, Waiting> waiting_;                    // reader thread only
  Clock::time_point next_deadline_ = Clock::time_point::max();  // none of waiting_ is earlier

  std::mutex mu_;
  std::condition_variable work_;
  std::deque<Ready> queue_;
  std::vector<Returned> returned_;
  std::set<int> busy_;  // connections a worker holds
  std::vector<std::thread> workers_;
  std::size_t idle_workers_ = 0;
};

const char* status_text(int status);

}  // namespace kv::http
