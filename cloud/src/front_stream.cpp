/*
 * Adapts one request's socket to the HTTP library's stream interface, serving first the bytes the
 * front already read and then, only when more is set, further bytes from the socket. read refills
 * buf_ from the socket once pos_ reaches its end, while read_fill drains buf_ and then reads
 * straight into the caller's memory; both advance the same buf_ and pos_, so the byte order holds.
 * Every socket wait goes through wait, bounded by the read or write timeout. A thread-local
 * pointer, set and cleared by the Serving guard, lets code deeper in the request find its stream.
 */
#include "front_stream.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kvc {

namespace {
// The size of each refill in read, much larger than the library's small requests, so one recv
// serves many of them.
constexpr size_t kReadChunk = 64u << 10;
// Per thread, so concurrent workers each see only their own stream; null outside a Serving guard.
thread_local FrontStream* t_serving = nullptr;
}  // namespace

FrontStream* FrontStream::serving() {
  return t_serving;
}
FrontStream::Serving::Serving(FrontStream& strm) {
  t_serving = &strm;
}
// Clears to null rather than restoring an earlier stream, so after an inner guard ends the thread
// reports no stream.
FrontStream::Serving::~Serving() {
  t_serving = nullptr;
}

FrontStream::FrontStream(int fd, std::string received, bool more, int read_timeout_ms,
                         int write_timeout_ms, Peer client)
    : fd_(fd),
      buf_(std::move(received)),
      more_(more),
      read_timeout_ms_(read_timeout_ms),
      write_timeout_ms_(write_timeout_ms),
      client_(std::move(client)) {}

// Polls the one descriptor and retries when a signal interrupts; true only when an event came
// before the timeout. Since poll also reports errors and hang-ups, true does not promise data.
bool FrontStream::wait(short events, int timeout_ms) const {
  pollfd p{fd_, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool FrontStream::is_readable() const {
  // Buffered bytes count as readable without touching the socket; with more_ false, an empty
  // buffer is the end of the request.
  return pos_ < buf_.size() || (more_ && wait(POLLIN, read_timeout_ms_));
}

bool FrontStream::is_writable() const {
  return wait(POLLOUT, write_timeout_ms_);
}

ssize_t FrontStream::read(char* ptr, size_t size) {
  // The buffer is used up: refill it from the socket, or report the end when the front holds the
  // whole request.
  if (pos_ == buf_.size()) {
    if (!more_) return 0;
    // The library asks for a few kilobytes at a time (for a head, one byte); the socket is read
    // in larger pieces.
    buf_.resize(kReadChunk);
    pos_ = 0;
    ssize_t n = -1;
    // Loops past would-block and interrupted recv calls; a timed-out wait or any other error
    // leaves n at -1.
    while (n < 0) {
      if (!wait(POLLIN, read_timeout_ms_)) break;
      n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    }
    // Shrinks the buffer to what arrived so pos_ equal to size marks it empty again; e.g. a recv
    // of 300 bytes leaves buf_ 300 long with pos_ 0.
    buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // 0 when the peer closed, -1 on a timeout or error.
    if (n <= 0) return n < 0 ? -1 : 0;
  }
  size_t n = std::min(size, buf_.size() - pos_);
  std::memcpy(ptr, buf_.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

size_t FrontStream::read_fill(char* ptr, size_t size) {
  size_t got = 0;
  // What the front read ahead first, then the socket straight into the caller's memory.
  if (pos_ < buf_.size()) {
    got = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, got);
    pos_ += got;
  }
  // Non-blocking recv first, waiting only when the socket has nothing; a closed peer, a hard error
  // or a timed-out wait ends the fill with what was got.
  while (got < size && more_) {
    ssize_t n = ::recv(fd_, ptr + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN, read_timeout_ms_)) break;
  }
  return got;
}

ssize_t FrontStream::write(const char* ptr, size_t size) {
  for (;;) {
    if (!wait(POLLOUT, write_timeout_ms_)) return -1;
    ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    // May be a partial send; the library calls again for the rest.
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
  }
}

void FrontStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = client_.ip;
  port = client_.port;
}

void FrontStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  Peer local;
  // An empty ip and port 0 when getsockname fails, since local keeps its defaults.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) local = peer_of(addr);
  ip = local.ip;
  port = local.port;
}

// Families other than IPv4 and IPv6 give an empty ip and port 0; the zeroed buffer is sized for
// the longer IPv6 text.
FrontStream::Peer peer_of(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {};
  FrontStream::Peer peer;
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    peer.port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    peer.port = ntohs(a->sin6_port);
  }
  peer.ip = text;
  return peer;
}

}  // namespace kvc
