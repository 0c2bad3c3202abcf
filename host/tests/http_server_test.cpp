// The loopback server's HTTP layer under clients that do not behave: ambiguous and oversized heads
// from raw sockets, crowds of silent and trickling connections, and threads the system refuses.
// The hostile connections are opened here, counted, and stop by themselves; the only time bounds
// are generous ones that catch a hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "http_server.hpp"
#include "raw_http.hpp"

using namespace kvtest;
using namespace std::chrono_literals;
using kv::http::Limits;

namespace {

// A server whose handler answers "ok <path> <body>", and holds "/hold" until released.
struct Served {
  kv::http::Server server;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int running = 0;
  int peak = 0;

  explicit Served(Limits limits = {}, kv::http::ThreadStarter starter = {}) : server(limits) {
    if (starter) server.set_thread_starter(std::move(starter));
    EXPECT_EQ(server.bind(0), "");
    EXPECT_EQ(server.start(nullptr, [this](const auto& req, auto& res) { answer(req, res); }), "");
  }
  ~Served() {
    release();
    server.stop();
  }

  void answer(const kv::http::Request& req, kv::http::Response& res) {
    std::unique_lock lock(mu);
    peak = std::max(peak, ++running);
    if (req.path == "/hold") cv.wait(lock, [this] { return released; });
    --running;
    lock.unlock();
    res.send(200, {}, "ok " + req.path + " " + req.body);
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  int now_running() {
    std::lock_guard lock(mu);
    return running;
  }

  int port() const { return server.port(); }
  HttpAnswer get(const std::string& path) {
    return http_exchange(port(),
                         "GET " + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  }
};

// Waits (up to a bound that only catches a hang) for `done`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds bound = 10s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// True once the server has closed the connection (end of stream or reset).
bool closed_by_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Connections that send a request head one byte at a time and never finish it. They stop by
// themselves after `bound`; `closed()` counts those the server has ended.
class Tricklers {
 public:
  Tricklers(int port, int count) {
    for (int i = 0; i < count; ++i) fds_.push_back(http_connect(port));
  }
  ~Tricklers() {
    for (int fd : fds_) ::close(fd);
  }
  // One byte to every connection still open, every `gap`, until all are closed or `bound` passed.
  void run(std::chrono::milliseconds gap, std::chrono::milliseconds bound,
           const std::function<void()>& after_first_round = {}) {
    const std::string head = "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: ";
    const auto end = std::chrono::steady_clock::now() + bound;
    std::vector<bool> open(fds_.size(), true);
    for (std::size_t round = 0; std::chrono::steady_clock::now() < end; ++round) {
      std::size_t left = 0;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (open[i] && closed_by_server(fds_[i])) open[i] = false;
        if (!open[i]) continue;
        ++left;
        const char c = round < head.size() ? head[round] : 'a';
        if (::send(fds_[i], &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
          open[i] = false;
      }
      closed_ = fds_.size() - left;
      if (left == 0) return;
      if (round == 0 && after_first_round) after_first_round();
      std::this_thread::sleep_for(gap);
    }
  }
  std::size_t closed() const { return closed_; }
  std::size_t count() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
  std::size_t closed_ = 0;
};

}  // namespace

TEST(HttpHeads, AmbiguousHeadsAre400AndAnOversizedHeadIs431NotAReset) {
  Served s;
  const std::string get = "GET /x HTTP/1.1\r\nConnection: close\r\n";
  const std::string post = "POST /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n";
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {get + "Host: h\r\nHost: evil\r\n\r\n", 400},
      {get + "Host: h\r\nHost: h\r\n\r\n", 400},
      {post + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nhi", 400},
      {post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nhi", 200},  // the same length twice
      {post + "Content-Length : 2\r\n\r\nhi", 400},
      {post + "X-A: 1\r\n Content-Length: 2\r\n\r\nhi", 400},  // a folded line
      {get + "Host: h\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {get + "Host: h\r\nX-Big: " + std::string(300 * 1024, 'a'), 431},  // never ends
      {get + "Host: h\r\nX-Fits: " + std::string(60 * 1024, 'a') + "\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    const auto a = http_exchange(s.port(), c.request);
    EXPECT_EQ(a.status, c.status) << c.request.substr(0, 120);
    if (c.status == 200) {
      EXPECT_EQ(a.body.substr(0, 5), "ok /x");
    }
  }
}

TEST(HttpHeads, PipelinedRequestsOnOneConnectionAreAnsweredInOrder) {
  Served s;
  std::string seen;
  http_stream(s.port(),
              "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
              "GET /b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
              [&](std::string_view d) {
                seen.append(d);
                return true;
              });
  const auto first = seen.find("ok /a abc");
  EXPECT_NE(first, std::string::npos) << seen;
  EXPECT_NE(seen.find("ok /b ", first), std::string::npos) << seen;
}

// 300 connections that never finish their head: past the cap the longest waiting is dropped, the
// rest end at the head deadline, none takes a thread, and a normal client is answered throughout.
TEST(HttpLoad, TricklingConnectionsHoldNoThreadsAndDoNotKeepANormalClientOut) {
  Limits limits;
  limits.head_timeout_ms = 1500;
  Served s(limits);
  const std::size_t threads_before = thread_count();
  Tricklers hostile(s.port(), 300);
  std::vector<int> statuses;
  std::size_t threads_during = 0;
  hostile.run(50ms, 15s, [&] {
    threads_during = thread_count();
    for (int i = 0; i < 20; ++i) statuses.push_back(s.get("/page").status);
    threads_during = std::max(threads_during, thread_count());
  });
  EXPECT_EQ(statuses, std::vector<int>(20, 200));
  // A worker or two for the page's requests (one more may start while the last is settling);
  // a thread per connection would be 300.
  EXPECT_LE(threads_during, threads_before + 8);
  EXPECT_EQ(hostile.closed(), hostile.count());  // by the cap or the deadline, not by themselves
  EXPECT_EQ(s.get("/after").status, 200);
}

TEST(HttpLoad, SilentConnectionsBeyondTheCapMakeRoomForNewOnes) {
  Limits limits;
  limits.max_connections = 32;
  Served s(limits);
  std::vector<int> silent;
  for (int i = 0; i < 100; ++i) silent.push_back(http_connect(s.port()));
  EXPECT_EQ(s.get("/page").status, 200);
  std::size_t closed = 0;
  EXPECT_TRUE(eventually([&] {
    closed = 0;
    for (int fd : silent) closed += closed_by_server(fd);
    return closed >= 100 - 32 + 1;  // room was made for the page's connection too
  }));
  // The newest ones are still open: the cap drops the longest waiting.
  EXPECT_FALSE(closed_by_server(silent.back()));
  for (int fd : silent) ::close(fd);
}

TEST(HttpLoad, RequestsBeyondTheWorkerCapWaitTheirTurn) {
  Limits limits;
  limits.max_workers = 2;
  Served s(limits);
  std::vector<std::future<HttpAnswer>> held;
  for (int i = 0; i < 6; ++i)
    held.push_back(std::async(std::launch::async, [&] { return s.get("/hold"); }));
  ASSERT_TRUE(eventually([&] { return s.now_running() == 2; }));
  std::this_thread::sleep_for(100ms);  // time for a third thread to appear if there were no cap
  EXPECT_EQ(s.now_running(), 2);
  s.release();
  for (auto& f : held) EXPECT_EQ(f.get().status, 200);
  std::lock_guard lock(s.mu);
  EXPECT_EQ(s.peak, 2);
}

TEST(HttpLoad, AThreadTheSystemRefusesIsAnAnswerNotACrash) {
  auto refuse_all = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  {
    Served none({}, refuse_all);
    EXPECT_EQ(none.get("/page").status, 503);
    EXPECT_EQ(none.get("/page").status, 503);
  }
  std::atomic<int> started{0};
  Served one({}, [&](std::function<void()> body) {
    if (started++ > 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  auto first = std::async(std::launch::async, [&] { return one.get("/hold"); });
  ASSERT_TRUE(eventually([&] { return one.now_running() == 1; }));
  auto second = std::async(std::launch::async, [&] { return one.get("/next"); });
  ASSERT_TRUE(eventually([&] { return started.load() >= 2; }));  // a second thread was refused
  one.release();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().body, "ok /next ");
}
