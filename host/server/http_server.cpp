#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include "textutil.hpp"

namespace kv::http {

namespace {

// After a refusal the rest of what the client sent is read and thrown away for a moment, so the
// answer is not destroyed by the reset that closing on unread bytes sends.
constexpr int kDrainMs = 1000;
constexpr std::size_t kDrainBytes = 1 << 20;

// Buffered reading of a body on a worker, starting with what the head reader read past the head.
class BodyReader {
 public:
  BodyReader(int fd, std::string buf, int timeout_ms)
      : fd_(fd), buf_(std::move(buf)), timeout_ms_(timeout_ms) {}

  bool read(std::string& body, std::uint64_t length) {
    body.clear();
    body.reserve(length);
    while (body.size() < length) {
      if (buf_.empty() && !fill()) return false;
      const auto take = std::min<std::uint64_t>(buf_.size(), length - body.size());
      body.append(buf_, 0, take);
      buf_.erase(0, take);
    }
    return true;
  }
  std::string rest() { return std::move(buf_); }

 private:
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms_) <= 0) return false;
    char chunk[64 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buf_;
  int timeout_ms_;
};

bool wants_close(const Request& req) {
  const std::string* c = req.header("connection");
  return c && ascii_lower(*c).find("close") != std::string::npos;
}

void send_simple(int fd, int status, std::string_view text, bool nonblocking) {
  Response res(fd, false, nonblocking);
  res.close_after();
  res.send(status, {{"Content-Type", "text/plain; charset=utf-8"}}, text);
}

std::thread plain_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace

Server::Server(Limits limits) : limits_(limits), starter_(plain_thread) {
  workers_.reserve(limits_.max_workers);  // adding a started thread must not fail
}

Server::~Server() {
  stop();
  for (int fd : {listen_fd_, epoll_fd_, wake_fd_})
    if (fd >= 0) ::close(fd);
}

std::string Server::bind(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return std::strerror(errno);
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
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

std::string Server::start(Gate gate, Handler handler) {
  // sendfile() has no MSG_NOSIGNAL: a media element that drops a range request half-way must
  // cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  gate_ = std::move(gate);
  handler_ = std::move(handler);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || wake_fd_ < 0) return std::strerror(errno);
  for (int fd : {listen_fd_, wake_fd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
  try {
    reader_ = std::thread([this] { read_loop(); });
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  wake();
  if (reader_.joinable()) reader_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    for (int fd : busy_) ::shutdown(fd, SHUT_RDWR);
    for (auto& r : queue_) ::close(r.fd);
    queue_.clear();
    workers.swap(workers_);
  }
  work_.notify_all();
  for (auto& t : workers) t.join();
}

void Server::wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

// --- head reader --------------------------------------------------------------------------

void Server::read_loop() {
  epoll_event events[64];
  while (!stopping_) {
    const int n = ::epoll_wait(epoll_fd_, events, 64, wait_ms());
    for (int i = 0; i < n && !stopping_; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listen_fd_) {
        accept_all();
      } else if (fd == wake_fd_) {
        std::uint64_t count;
        [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
        take_returned();
      } else {
        on_readable(fd);
      }
    }
    expire();
  }
  while (!waiting_.empty()) drop(waiting_.begin()->first);
  std::lock_guard lock(mu_);
  for (auto& r : returned_) ::close(r.fd);
  returned_.clear();
}

int Server::wait_ms() const {
  if (waiting_.empty()) return -1;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline_ - Clock::now()).count() +
      1;
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

void Server::accept_all() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      admit(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors: give the longest waiting connection's to the new one, or wait a little
    // for some to close rather than spin.
    if ((errno == EMFILE || errno == ENFILE) && !evict_oldest()) ::usleep(10'000);
    return;
  }
}

void Server::admit(int fd) {
  if (connections_ >= limits_.max_connections && !evict_oldest()) {
    ::close(fd);  // every connection is in a worker's hands: nothing can be made to wait less
    return;
  }
  ++connections_;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  add_waiting(fd, {}, /*idle=*/false, /*draining=*/false);
}

void Server::add_waiting(int fd, std::string buf, bool idle, bool draining) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    ::close(fd);
    --connections_;
    return;
  }
  const auto now = Clock::now();
  Waiting& w = waiting_[fd];
  w = Waiting{};
  w.since = now;
  w.idle = idle && buf.empty();
  set_deadline(w, now + std::chrono::milliseconds(w.idle ? limits_.idle_timeout_ms
                                                         : limits_.head_timeout_ms));
  w.buf = std::move(buf);
  if (draining) return drain(fd, w);
  if (!w.buf.empty()) try_head(fd, w);  // a request sent right behind the last one
}

void Server::on_readable(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  Waiting& w = it->second;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return drop(fd);
    const auto got = static_cast<std::size_t>(n);
    if (w.draining) {
      if ((w.drained += got) > kDrainBytes) return drop(fd);
      continue;
    }
    if (w.idle) {  // the next head has begun: from now on it has to arrive whole, and soon
      w.idle = false;
      set_deadline(w, Clock::now() + std::chrono::milliseconds(limits_.head_timeout_ms));
    }
    const std::size_t from = w.buf.size() < 3 ? 0 : w.buf.size() - 3;
    w.buf.append(chunk, got);
    if (w.buf.find("\r\n\r\n", from) != std::string::npos || w.buf.size() > limits_.max_head_bytes)
      break;  // body bytes stay in the socket for the worker
  }
  if (!w.draining) try_head(fd, w);
}

void Server::try_head(int fd, Waiting& w) {
  const auto end = w.buf.find("\r\n\r\n");
  if (end == std::string::npos ? w.buf.size() > limits_.max_head_bytes
                               : end + 4 > limits_.max_head_bytes)
    return refuse(fd, w, 431, "request head too large");
  if (end == std::string::npos) return;
  Request req;
  if (const int status = parse_head(std::string_view(w.buf).substr(0, end), req))
    return refuse(fd, w, status, "bad request");
  Response res(fd, req.method == "HEAD", /*nonblocking=*/true);
  if (gate_ && gate_(req, res)) return drain(fd, w);
  if (req.header("transfer-encoding")) return refuse(fd, w, 501, "chunked bodies are not accepted");
  std::uint64_t length = 0;
  if (const std::string* cl = req.header("content-length")) {
    auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
    if (ec != std::errc() || p != cl->data() + cl->size()) return refuse(fd, w, 400, "bad length");
    if (length > limits_.max_body_bytes) return refuse(fd, w, 413, "body too large");
  }
  Ready ready{fd, std::move(req), length, w.buf.substr(end + 4)};
  if (!hand_off(fd, std::move(ready))) refuse(fd, w, 503, "busy");
}

void Server::refuse(int fd, Waiting& w, int status, std::string_view text) {
  send_simple(fd, status, text, /*nonblocking=*/true);
  drain(fd, w);
}

void Server::drain(int fd, Waiting& w) {
  ::shutdown(fd, SHUT_WR);
  w.draining = true;
  w.buf.clear();
  w.buf.shrink_to_fit();
  set_deadline(w, Clock::now() + std::chrono::milliseconds(kDrainMs));
}

void Server::set_deadline(Waiting& w, Clock::time_point when) {
  w.deadline = when;
  next_deadline_ = std::min(next_deadline_, when);
}

void Server::drop(int fd) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  waiting_.erase(fd);
  --connections_;
}

bool Server::evict_oldest() {
  if (waiting_.empty()) return false;
  auto oldest = std::min_element(
      waiting_.begin(), waiting_.end(),
      [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
  drop(oldest->first);
  return true;
}

// Trickling connections wake the reader thousands of times a second: the connections are only
// looked through when the earliest deadline has come.
void Server::expire() {
  const auto now = Clock::now();
  if (now < next_deadline_) return;
  next_deadline_ = Clock::time_point::max();
  std::vector<int> late;
  for (const auto& [fd, w] : waiting_) {
    if (w.deadline <= now)
      late.push_back(fd);
    else
      next_deadline_ = std::min(next_deadline_, w.deadline);
  }
  for (int fd : late) drop(fd);
}

void Server::take_returned() {
  std::vector<Returned> back;
  {
    std::lock_guard lock(mu_);
    back.swap(returned_);
  }
  for (auto& r : back) add_waiting(r.fd, std::move(r.rest), /*idle=*/true, r.close);
}

bool Server::hand_off(int fd, Ready ready) {
  std::unique_lock lock(mu_);
  if (idle_workers_ <= queue_.size() && workers_.size() < limits_.max_workers) {
    try {
      workers_.push_back(starter_([this] { work_loop(); }));
    } catch (const std::exception&) {
      // No new thread: the request waits for a busy worker, or is refused when there is none.
      if (workers_.empty()) return false;
    }
  }
  // Out of the reader's hands before a worker can see it, so no byte of the body is read here.
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  waiting_.erase(fd);
  busy_.insert(fd);
  queue_.push_back(std::move(ready));
  lock.unlock();
  work_.notify_one();
  return true;
}

// --- workers ------------------------------------------------------------------------------

void Server::work_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_workers_;
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_workers_;
    if (queue_.empty()) return;
    Ready r = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Returned back = serve(r);
    if (back.close) ::shutdown(back.fd, SHUT_WR);  // the end of the answer, without waiting
    lock.lock();
    busy_.erase(back.fd);
    if (stopping_) {
      ::close(back.fd);
      --connections_;
      continue;
    }
    returned_.push_back(std::move(back));
    lock.unlock();
    wake();
    lock.lock();
  }
}

Server::Returned Server::serve(Ready& r) {
  Returned back{r.fd, {}, true};
  BodyReader reader(r.fd, std::move(r.rest), limits_.body_timeout_ms);
  const std::string* expect = r.req.header("expect");
  if (r.length > 0 && expect && iequals(*expect, "100-continue")) {
    Response cont(r.fd, false);
    if (!cont.write("HTTP/1.1 100 Continue\r\n\r\n")) return back;
  }
  if (!reader.read(r.req.body, r.length)) return back;
  Response res(r.fd, r.req.method == "HEAD");
  if (wants_close(r.req)) res.close_after();
  try {
    handler_(r.req, res);
  } catch (const std::exception&) {
    // A command that could not even start (no thread for it): the page gets an answer, the
    // process keeps serving.
    res.close_after();
  }
  if (!res.started()) send_simple(r.fd, 500, "no answer", false);
  back.close = !res.started() || res.closes();
  back.rest = reader.rest();
  return back;
}

}  // namespace kv::http
