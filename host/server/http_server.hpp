// A small HTTP/1.1 server for the page's loopback origin. It knows only what the page and its
// media elements send: one request at a time per connection, bodies by Content-Length, answers
// either whole or streamed (files, the event stream). One thread per connection: the webview
// opens a handful, and a connection that waits for a command's answer must not hold up others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Limits {
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr std::uint64_t kMaxBodyBytes = 2ull << 30;  // raw-body writes of large pictures
  static constexpr int kIdleTimeoutMs = 120'000;               // keep-alive connections
  static constexpr int kBodyTimeoutMs = 30'000;                // a body that stops arriving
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

// One answer on one connection: either send() once, or begin() then write() any number of times.
class Response {
 public:
  Response(int fd, bool head) : fd_(fd), head_(head) {}

  bool head() const { return head_; }
  bool started() const { return started_; }

  // A whole answer with its Content-Length (no body bytes are sent for HEAD).
  bool send(int status, const Headers& headers, std::string_view body);
  // Starts a streamed answer. Without a length the body ends when the connection closes.
  bool begin(int status, const Headers& headers, std::optional<std::uint64_t> length);
  // Body bytes of a streamed answer; false once the peer is gone. Swallowed for HEAD.
  bool write(std::string_view bytes);
  // Body bytes of a streamed answer straight from a file, without copying them through us.
  // False when the peer left or the file ended early.
  bool write_file(int file_fd, std::uint64_t offset, std::uint64_t length);

  // True when the connection must close after this answer.
  bool closes() const { return close_; }
  void close_after() { close_ = true; }

 private:
  bool send_all(std::string_view bytes);
  std::string head_text(int status, const Headers& headers, std::optional<std::uint64_t> length);

  int fd_;
  bool head_;
  bool started_ = false;
  bool close_ = false;
  bool failed_ = false;
};

// Runs before the body is read: an answer here (the connection then closes) refuses the request
// without reading or running anything.
using Gate = std::function<bool(const Request& headers_only, Response& res)>;
using Handler = std::function<void(const Request&, Response&)>;

class Server {
 public:
  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0 = any free port). Returns an error text, or empty on success.
  std::string bind(int port);
  int port() const { return port_; }

  // Starts accepting in a thread of its own.
  void start(Gate gate, Handler handler);
  // Stops accepting, ends every open connection and waits for their threads.
  void stop();

 private:
  void accept_loop();
  void serve_connection(int fd);
  void track(int fd, bool add);

  int listen_fd_ = -1;
  int port_ = 0;
  Gate gate_;
  Handler handler_;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable idle_;
  std::set<int> open_;
  int running_ = 0;
};

const char* status_text(int status);

}  // namespace kv::http
