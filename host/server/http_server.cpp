#include "http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include "textutil.hpp"

namespace kv::http {

namespace {

// Buffered reading from one connection with a deadline per wait.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Reads until the blank line that ends the head; false on close, timeout or an oversized head.
  bool read_head(std::string& head, int timeout_ms) {
    for (;;) {
      const auto end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = buf_.substr(0, end + 2);
        buf_.erase(0, end + 4);
        return true;
      }
      if (buf_.size() > Limits::kMaxHeaderBytes || !fill(timeout_ms)) return false;
    }
  }

  bool read_body(std::string& body, std::uint64_t length) {
    body.clear();
    body.reserve(length);
    while (body.size() < length) {
      if (buf_.empty() && !fill(Limits::kBodyTimeoutMs)) return false;
      const auto take = std::min<std::uint64_t>(buf_.size(), length - body.size());
      body.append(buf_, 0, take);
      buf_.erase(0, take);
    }
    return true;
  }

 private:
  bool fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[64 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buf_;
};

bool parse_head(const std::string& head, Request& req) {
  std::string_view rest(head);
  const auto line_end = rest.find("\r\n");
  std::string_view line = rest.substr(0, line_end);
  rest.remove_prefix(line_end + 2);
  const auto s1 = line.find(' ');
  const auto s2 = line.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return false;
  req.method = std::string(line.substr(0, s1));
  req.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
  if (line.substr(s2 + 1).substr(0, 5) != "HTTP/") return false;
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  while (!rest.empty()) {
    const auto e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest.remove_prefix(e == std::string_view::npos ? rest.size() : e + 2);
    const auto colon = h.find(':');
    if (colon == std::string_view::npos) return false;
    req.headers.emplace_back(ascii_lower(trim(h.substr(0, colon))),
                             std::string(trim(h.substr(colon + 1))));
  }
  return !req.path.empty() && req.path.front() == '/';
}

bool wants_close(const Request& req) {
  const std::string* c = req.header("connection");
  return c && ascii_lower(*c).find("close") != std::string::npos;
}

void send_simple(int fd, int status, std::string_view text) {
  Response res(fd, false);
  res.close_after();
  res.send(status, {{"Content-Type", "text/plain; charset=utf-8"}}, text);
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

const char* status_text(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    default:
      return "Unknown";
  }
}

std::string Response::head_text(int status, const Headers& headers,
                                std::optional<std::uint64_t> length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  if (length)
    out += "Content-Length: " + std::to_string(*length) + "\r\n";
  else
    close_ = true;
  out += close_ ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  return out;
}

bool Response::send_all(std::string_view bytes, bool more) {
  while (!bytes.empty() && !failed_) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      failed_ = true;
    else
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return !failed_;
}

bool Response::send(int status, const Headers& headers, std::string_view body) {
  started_ = true;
  std::string out = head_text(status, headers, body.size());
  if (head_) return send_all(out);
  // Small answers go out in one piece; a large one (a 10 MB read_file) is not copied again.
  if (body.size() <= kCopyLimit) return send_all(out.append(body));
  return send_all(out, /*more=*/true) && send_all(body);
}

bool Response::begin(int status, const Headers& headers, std::optional<std::uint64_t> length) {
  started_ = true;
  return send_all(head_text(status, headers, length));
}

bool Response::write(std::string_view bytes) {
  return head_ ? !failed_ : send_all(bytes);
}

bool Response::write_file(int file_fd, std::uint64_t offset, std::uint64_t length) {
  if (head_ || failed_) return !failed_;
  auto off = static_cast<off_t>(offset);
  while (length > 0) {
    const ssize_t n = ::sendfile(fd_, file_fd, &off, std::min<std::uint64_t>(length, 1u << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !(failed_ = true);
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

Server::~Server() {
  stop();
}

std::string Server::bind(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return std::strerror(errno);
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    std::string err = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return err;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return {};
}

void Server::start(Gate gate, Handler handler) {
  // sendfile() has no MSG_NOSIGNAL: a media element that drops a range request half-way must
  // cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  gate_ = std::move(gate);
  handler_ = std::move(handler);
  acceptor_ = std::thread([this] { accept_loop(); });
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  std::unique_lock lock(mu_);
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [this] { return running_ == 0; });
}

void Server::track(int fd, bool add) {
  std::lock_guard lock(mu_);
  if (add) {
    open_.insert(fd);
    ++running_;
  } else {
    open_.erase(fd);
    if (--running_ == 0) idle_.notify_all();
  }
}

void Server::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) return;
      ::usleep(10'000);  // out of descriptors: wait for some to close rather than spin
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    track(fd, true);
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
    std::thread([this, fd] {
      serve_connection(fd);
      track(fd, false);
      ::close(fd);
    }).detach();
  }
}

void Server::serve_connection(int fd) {
  Reader reader(fd);
  std::string head;
  while (!stopping_ && reader.read_head(head, Limits::kIdleTimeoutMs)) {
    Request req;
    if (!parse_head(head, req)) return send_simple(fd, 400, "bad request");
    Response res(fd, req.method == "HEAD");
    if (gate_ && gate_(req, res)) return;
    if (req.header("transfer-encoding"))
      return send_simple(fd, 501, "chunked bodies are not accepted");
    std::uint64_t length = 0;
    if (const std::string* cl = req.header("content-length")) {
      auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
      if (ec != std::errc() || p != cl->data() + cl->size())
        return send_simple(fd, 400, "bad length");
      if (length > Limits::kMaxBodyBytes) return send_simple(fd, 413, "body too large");
    }
    const std::string* expect = req.header("expect");
    if (length > 0 && expect && iequals(*expect, "100-continue")) {
      Response cont(fd, false);
      if (!cont.write("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    if (!reader.read_body(req.body, length)) return;
    if (wants_close(req)) res.close_after();
    handler_(req, res);
    if (!res.started()) send_simple(fd, 500, "no answer");
    if (res.closes()) return;
  }
}

}  // namespace kv::http
