/*
 * Runs one epoll thread that accepts connections, reads request heads into per-connection buffers
 * and hands only complete requests to a thread pool, which runs the library's handler through a
 * FrontStream. A connection moves from Waiting to Queued and Busy, then back to Waiting or on to
 * Lingering; while Busy it belongs to a worker and the loop leaves it alone. Workers return
 * connections through a mutex-guarded list plus an eventfd write, and take_returned on the loop
 * thread re-arms or lingers them. Per-address records in addresses_ and the oldest-first waiting
 * lists enforce the caps, and expire, run about every tick, closes Waiting and Lingering
 * connections past their deadline.
 */
#include "http_front.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "http_head.hpp"
#include "log.hpp"

namespace kvc {

namespace {

// The epoll_wait timeout and the spacing of deadline sweeps, so a deadline is noticed within about
// this long of falling due.
constexpr int kTickMs = 100;
// A lingering connection is closed after this long or once it has drained more than kLingerBytes,
// whichever comes first.
constexpr int kLingerMs = 2000;
constexpr size_t kLingerBytes = 1u << 20;

// Answers the front gives itself; the page still needs the CORS header to read them.
constexpr const char* kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";
constexpr const char* kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nAccess-Control-Allow-Origin: *\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
// Built once on first use; Content-Length counts the body's UTF-8 bytes, not its characters.
const std::string& busy_response() {
  static const std::string body = R"({"error": "服务器太忙，请稍后再试"})";
  static const std::string text =
      "HTTP/1.1 503 Service Unavailable\r\nAccess-Control-Allow-Origin: *\r\n"
      "Content-Type: application/json; charset=utf-8\r\nRetry-After: 5\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return text;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Non-blocking with the result ignored: the reply is dropped if the socket buffer cannot take it,
// and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void send_best_effort(int fd, const char* text) {
  [[maybe_unused]] auto n = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// An X-Forwarded-For value is taken as the client only when it parses as an IPv4 or IPv6 address.
bool valid_ip(const std::string& s) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, s.c_str(), &a4) == 1 || inet_pton(AF_INET6, s.c_str(), &a6) == 1;
}

// Connections are capped well below the descriptor limit, raised as far as allowed.
int descriptor_budget() {
  // Raises the soft limit to the hard one, rereading it in case setrlimit failed, and keeps 256
  // descriptors for other uses; e.g. a limit of 1024 gives 768 and an unlimited one 1048320. A
  // failed getrlimit gives 1024 as is.
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  if (r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
  }
  auto cur = r.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : r.rlim_cur;
  return static_cast<int>(std::min<rlim_t>(cur, 1 << 20)) - 256;
}

}  // namespace

// All of one connection's state; the loop thread owns it except while Busy, when the worker uses
// it.
struct HttpFront::Conn {
  enum class State { Waiting, Queued, Busy, Lingering };
  int fd = -1;
  std::string peer;          // the socket's other end
  bool via_proxy = false;    // the peer is a trusted proxy
  FrontStream::Peer client;  // whom the request is from
  State state = State::Waiting;
  bool polled = false;  // registered with epoll
  std::string buf;      // received and not yet served
  // Steady-clock milliseconds at which expire closes it; it counts only while Waiting or
  // Lingering.
  int64_t deadline = 0;
  size_t request_bytes = 0;  // of buf, the request handed to a worker
  bool whole = false;        // that request's body is all in buf
  bool keep = false;         // the worker's verdict: may carry another request
  // Requests served on this connection, checked against keep_alive_max.
  size_t served = 0;
  // Bytes drained while Lingering, checked against kLingerBytes.
  size_t lingered = 0;
  // Positions in waiting_ and in the peer address's waiting list (the latter only for a non-proxy
  // peer), valid only while Waiting, so leave_waiting erases in constant time.
  std::list<Conn*>::iterator in_all, in_address;
};

HttpFront::HttpFront(RequestServer& server, FrontLimits limits)
    : server_(server), limits_(std::move(limits)) {}

HttpFront::~HttpFront() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Binds only the first address getaddrinfo returns; with port 0 the kernel chooses, which is why
// the port is read back with getsockname.
int HttpFront::bind(const std::string& host, int port) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  auto service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("cannot resolve " + host);
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int yes = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
            ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 1024) == 0;
  freeaddrinfo(found);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (!ok || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on " + host + ":" + service);
  }
  listen_fd_ = fd;
  return peer_of(addr).port;
}

// bind must come first, since listen_fd_ is registered here. Both descriptors are level-triggered
// on EPOLLIN, so connections or wake-ups left over fire again on the next epoll_wait.
void HttpFront::start() {
  limits_.max_connections = std::min(limits_.max_connections, descriptor_budget());
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd_ < 0 || wake_fd_ < 0) throw std::runtime_error("cannot set up the connection loop");
  for (int fd : {listen_fd_, wake_fd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
  server_.set_listening(listen_fd_);
  pool_ = std::make_unique<httplib::ThreadPool>(static_cast<size_t>(limits_.workers));
  thread_ = std::thread([this] { loop(); });
}

void HttpFront::stop() {
  // Does nothing before start or when called a second time.
  if (!thread_.joinable()) return;
  // Set before the wake-up so the loop sees it after epoll_wait returns, and so workers ask their
  // answers to close.
  stopping_ = true;
  server_.set_listening(-1);
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  pool_->shutdown();  // requests already in workers finish (each asked to close)
  // Connections still Waiting, Queued, Lingering or handed back after the join are closed here
  // without an answer.
  for (auto& [fd, c] : conns_) ::close(fd);
  conns_.clear();
  ::close(epoll_fd_);
  ::close(wake_fd_);
}

void HttpFront::loop() {
  epoll_event events[128];
  while (!stopping_) {
    // Returns at least once a tick even with no events, so expire still runs on an idle server.
    int n = epoll_wait(epoll_fd_, events, 128, kTickMs);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == listen_fd_) {
        accept_all();
      } else if (fd == wake_fd_) {
        take_returned();
      } else if (auto it = conns_.find(fd); it != conns_.end()) {
        on_readable(*it->second);
      }
    }
    if (now_ms() - last_expiry_ms_ >= kTickMs) expire();
  }
}

bool HttpFront::trusted(const std::string& ip) const {
  return std::find(limits_.trusted_proxies.begin(), limits_.trusted_proxies.end(), ip) !=
         limits_.trusted_proxies.end();
}

void HttpFront::accept_all() {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Accepts until the backlog is empty, then returns on EAGAIN.
    int fd =
        accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      admit(fd, peer_of(addr));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors: make room by the same rule as the caps, or try again next tick.
    if ((errno == EMFILE || errno == ENFILE) && evict_oldest(waiting_)) continue;
    return;
  }
}

void HttpFront::admit(int fd, const FrontStream::Peer& peer) {
  const bool via_proxy = trusted(peer.ip);
  // A connection is refused only when evicting fails, first against the global cap, then, for a
  // non-proxy peer, against its address's open count; trusted proxies skip the per-address cap.
  bool room = static_cast<int>(conns_.size()) < limits_.max_connections || evict_oldest(waiting_);
  if (room && !via_proxy) {
    // operator[] creates the record, so a refused peer's empty one is removed by forget_if_unused
    // below.
    auto& a = addresses_[peer.ip];
    room = a.open < limits_.max_per_address || evict_oldest(a.waiting);
  }
  if (!room) {
    send_best_effort(fd, busy_response().c_str());
    ::close(fd);
    forget_if_unused(peer.ip);
    return;
  }
  int yes = 1;
  // Turns off Nagle's algorithm so small answers go out at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto conn = std::make_unique<Conn>();
  Conn& c = *conn;
  c.fd = fd;
  c.peer = peer.ip;
  c.via_proxy = via_proxy;
  c.client = peer;
  // open is counted by socket peer, not forwarded client, and close_conn decrements the same key.
  if (!via_proxy) ++addresses_[peer.ip].open;
  conns_[fd] = std::move(conn);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  c.polled = true;
  enter_waiting(c);
}

// A connection with no complete request: idle until its first byte, then on the head's clock.
void HttpFront::enter_waiting(Conn& c) {
  c.state = Conn::State::Waiting;
  // e.g. a new connection gets idle_timeout_ms (5000 by default); a kept connection returned with
  // pipelined bytes goes straight onto the head clock (10000).
  c.deadline = now_ms() + (c.buf.empty() ? limits_.idle_timeout_ms : limits_.head_timeout_ms);
  c.in_all = waiting_.insert(waiting_.end(), &c);
  if (!c.via_proxy) {
    auto& list = addresses_[c.peer].waiting;
    c.in_address = list.insert(list.end(), &c);
  }
  if (!c.buf.empty()) try_parse(c);  // a pipelined request may be complete already
}

void HttpFront::leave_waiting(Conn& c) {
  waiting_.erase(c.in_all);
  if (!c.via_proxy) addresses_[c.peer].waiting.erase(c.in_address);
}

bool HttpFront::evict_oldest(std::list<Conn*>& waiting) {
  if (waiting.empty()) return false;
  // close_conn takes it off both waiting lists, and the front is the oldest by insertion.
  close_conn(*waiting.front());
  return true;
}

void HttpFront::on_readable(Conn& c) {
  char chunk[16 << 10];
  if (c.state == Conn::State::Lingering) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    // Draining: keeps reading until the client closes, a read fails, or more than kLingerBytes
    // have come in total.
    if (n > 0 && (c.lingered += static_cast<size_t>(n)) <= kLingerBytes) return;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    return close_conn(c);
  }
  // Queued and Busy connections are out of epoll; this skips stray events.
  if (c.state != Conn::State::Waiting) return;
  ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) return close_conn(c);
  // The deadline restarts only at the first byte, so the idle limit ends there and the head limit
  // covers every later chunk.
  if (c.buf.empty()) c.deadline = now_ms() + limits_.head_timeout_ms;  // the clock of this head
  c.buf.append(chunk, static_cast<size_t>(n));
  try_parse(c);
}

void HttpFront::try_parse(Conn& c) {
  auto head = scan_head(c.buf);
  if (!head) {
    // No blank line yet: more than max_head_bytes buffered means the head cannot fit, e.g. 16385
    // bytes without CRLFCRLF under the 16 KiB default.
    if (c.buf.size() > limits_.max_head_bytes) reply_and_close(c, kHeadTooLarge);
    return;
  }
  if (head->head_bytes > limits_.max_head_bytes) return reply_and_close(c, kHeadTooLarge);
  if (head->malformed) return reply_and_close(c, kBadRequest);
  // e.g. with the 16 KiB default, Content-Length 2000 is buffered whole before a worker; 20000, a
  // transfer coding or Expect is streamed by the worker from the socket.
  c.whole = !head->streamed && head->content_length <= limits_.buffered_body_bytes;
  if (c.whole) {
    c.request_bytes = head->head_bytes + static_cast<size_t>(head->content_length);
    if (c.buf.size() < c.request_bytes) return;  // the rest of a small body is on its way
  } else {
    // Streamed: all received so far goes to the worker, including any body bytes already read.
    c.request_bytes = c.buf.size();
  }
  // For a trusted proxy only: the last forwarded address becomes the client, or the proxy itself
  // when it is absent or not an IP.
  if (c.via_proxy && valid_ip(head->forwarded_for))
    c.client = {head->forwarded_for, 0};
  else if (c.via_proxy)
    c.client = {c.peer, 0};
  leave_waiting(c);
  // Out of epoll while Queued or Busy, so the loop never reads a socket a worker is using.
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.polled = false;
  queue_or_dispatch(c);
}

void HttpFront::queue_or_dispatch(Conn& c) {
  c.state = Conn::State::Queued;
  // Busy counts are keyed by client ip, which for a proxy is the forwarded address, while open and
  // waiting use the socket peer.
  auto& a = addresses_[c.client.ip];
  if (a.busy < limits_.max_busy_per_address)
    dispatch(c);
  else
    a.queued.push_back(&c);
}

void HttpFront::dispatch(Conn& c) {
  ++addresses_[c.client.ip].busy;
  c.state = Conn::State::Busy;
  // Captures c by reference; it stays in conns_ while Busy, since expire and eviction touch only
  // Waiting and Lingering connections.
  pool_->enqueue([this, &c] { work(c); });
}

// In a worker: the front does not touch a busy connection until it is handed back.
void HttpFront::work(Conn& c) {
  std::string request, rest;
  if (c.whole) {
    request = c.buf.substr(0, c.request_bytes);
    rest = c.buf.substr(c.request_bytes);  // a pipelined request; an unread body is dropped
  } else {
    // The buffer moves out; c.buf is set to the empty rest afterwards.
    request = std::move(c.buf);
  }
  FrontStream strm(c.fd, std::move(request), !c.whole, limits_.read_timeout_ms,
                   limits_.write_timeout_ms, c.client);
  // After a body that was not buffered, nobody knows where the next request would begin.
  const bool close = !c.whole || ++c.served >= limits_.keep_alive_max || stopping_;
  bool closed = false, ok = false;
  try {
    // The guard clears the thread's stream even when serve throws.
    FrontStream::Serving serving(strm);
    ok = server_.serve(strm, close, closed);
  } catch (const std::exception& e) {
    log_line(std::string("request failed: ") + e.what());
  }
  c.buf = std::move(rest);
  // An exception leaves ok false, so the connection lingers instead of being kept.
  c.keep = ok && !close && !closed;
  {
    std::lock_guard lock(returned_mu_);
    returned_.push_back(&c);
  }
  uint64_t one = 1;
  // The eventfd adds up writes, so one read in take_returned collects any number of returns.
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void HttpFront::take_returned() {
  uint64_t count = 0;
  [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
  std::vector<Conn*> done;
  {
    std::lock_guard lock(returned_mu_);
    done.swap(returned_);
  }
  for (Conn* c : done) {
    auto& a = addresses_[c->client.ip];
    // Each finished request frees one slot, handed straight to the oldest queued request of the
    // same client.
    --a.busy;
    if (!a.queued.empty()) {
      Conn* next = a.queued.front();
      a.queued.pop_front();
      dispatch(*next);
    }
    forget_if_unused(c->client.ip);
    if (!c->keep) {
      linger(*c);
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c->fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c->fd, &ev);
    c->polled = true;
    // Until the next head names a client, a proxied connection is counted against the proxy
    // itself.
    if (c->via_proxy) c->client = {c->peer, 0};
    enter_waiting(*c);
  }
}

void HttpFront::reply_and_close(Conn& c, const char* response) {
  // Called only from try_parse, on a Waiting connection.
  leave_waiting(c);
  send_best_effort(c.fd, response);
  linger(c);
}

// Closes our side and reads what the client still sends for a moment, so that an answer sent
// before its body was read reaches the client instead of being cut off by a reset.
void HttpFront::linger(Conn& c) {
  ::shutdown(c.fd, SHUT_WR);
  // Stays in conns_ and keeps its open count until on_readable or expire closes it.
  c.state = Conn::State::Lingering;
  c.deadline = now_ms() + kLingerMs;
  c.lingered = 0;
  // A connection back from a worker is out of epoll; one rejected while Waiting is still
  // registered.
  if (!c.polled) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c.fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c.fd, &ev);
    c.polled = true;
  }
}

void HttpFront::close_conn(Conn& c) {
  // Only Waiting connections are on the waiting lists; Lingering ones left them before.
  if (c.state == Conn::State::Waiting) leave_waiting(c);
  const int fd = c.fd;
  // Copied because erasing from conns_ destroys c.
  const std::string peer = c.peer;
  if (!c.via_proxy) --addresses_[peer].open;
  ::close(fd);  // also takes it out of epoll
  conns_.erase(fd);
  forget_if_unused(peer);
}

void HttpFront::forget_if_unused(const std::string& address) {
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return;
  auto& a = it->second;
  // Removed only when no count or list refers to it, so the map does not keep every address ever
  // seen.
  if (a.open == 0 && a.busy == 0 && a.queued.empty() && a.waiting.empty()) addresses_.erase(it);
}

void HttpFront::expire() {
  const int64_t now = last_expiry_ms_ = now_ms();
  std::vector<Conn*> due;
  // Collects first and closes afterwards, since close_conn erases from the map being walked.
  for (auto& [fd, c] : conns_)
    if ((c->state == Conn::State::Waiting || c->state == Conn::State::Lingering) &&
        c->deadline <= now)
      due.push_back(c.get());
  for (Conn* c : due) close_conn(*c);
}

}  // namespace kvc
