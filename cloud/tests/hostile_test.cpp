// Clients that try to take the service down rather than use it: heads sent a byte at a time,
// floods of idle connections, malformed heads, and bodies far beyond any real request.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "cloud_fixture.hpp"
#include "raw_socket.hpp"
#include "service_process.hpp"

namespace kvtest {
namespace {

// Many connections that each send a request head one byte per round and never finish it. They
// stop when told to or, at the latest, after `give_up_ms`.
class SlowHeads {
 public:
  SlowHeads(int port, const std::vector<std::string>& from, int per_address, int give_up_ms) {
    for (auto& address : from)
      for (int i = 0; i < per_address; ++i) {
        conns_.push_back(std::make_unique<RawSocket>(port, address));
        conns_.back()->send_all("G");
      }
    driver_ = std::thread([this, give_up_ms] {
      const std::string head = "ET /api/cut/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
      for (size_t at = 0; !stop_ && std::chrono::steady_clock::now() < until; ++at) {
        char next = at < head.size() ? head[at] : 'x';
        for (auto& c : conns_)
          if (!c->closed_now()) c->send_all(std::string_view(&next, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      stopped_ = true;
    });
  }
  ~SlowHeads() { finish(); }
  void finish() {
    stop_ = true;
    if (driver_.joinable()) driver_.join();
  }
  bool stopped() const { return stopped_; }  // gave up (or was told to)
  int open() {
    int n = 0;
    for (auto& c : conns_) n += c->closed_now() ? 0 : 1;
    return n;
  }

 private:
  std::vector<std::unique_ptr<RawSocket>> conns_;
  std::thread driver_;
  std::atomic<bool> stop_{false}, stopped_{false};
};

class Hostile : public CloudTest {
 public:
  void SetUp() override {
    CloudTest::SetUp();
    token = sign_in("13600000001", "守门");
  }
  // One request on its own connection from a given loopback address; the whole answer.
  std::string raw_request(const std::string& from, const std::string& head_lines,
                          const std::string& body = "") {
    RawSocket s(port_, from);
    s.send_all(head_lines + "Connection: close\r\n\r\n" + body);
    return s.read_all();
  }
  std::string me_request() {
    return "GET /api/cut/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n";
  }
  std::string token;
};

// 200 connections from four addresses trickle their heads; none of them holds a worker, so a
// normal client is answered at once, while every one of them is still open.
TEST_F(Hostile, SlowHeadsDoNotStopTheServiceAnsweringOthers) {
  SlowHeads attack(port_, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 50, 15000);
  ASSERT_EQ(attack.open(), 200);
  for (int i = 0; i < 20; ++i) {
    auto r = get("/me", token);
    ASSERT_EQ(r.status, 200) << "request " << i;
  }
  EXPECT_FALSE(attack.stopped()) << "answered only once the slow clients gave up";
  EXPECT_EQ(attack.open(), 200) << "the attack was not the one measured";
}

// From one address, only so many connections may wait for their heads: each new one pushes out
// the oldest waiting, so even a client sharing the attacker's address gets in.
TEST_F(Hostile, OneAddressCannotHoldMoreThanItsShareOfConnections) {
  SlowHeads attack(port_, {"127.0.0.9"}, 200, 15000);
  for (int i = 0; i < 100 && attack.open() > 64; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(attack.open(), 64);
  EXPECT_EQ(status_of(raw_request("127.0.0.9", me_request())), 200);
  EXPECT_FALSE(attack.stopped());
}

class HostileDeadlines : public Hostile {
 public:
  void configure(kvc::Config& cfg) override {
    cfg.idle_timeout_ms = 300;
    cfg.head_timeout_ms = 600;
  }
};

// An idle connection, a head that never ends and a kept-alive connection left idle are all
// closed by the service, however patiently the client keeps sending.
TEST_F(HostileDeadlines, EveryConnectionIsClosedWhenItsTimeIsUp) {
  RawSocket idle(port_);
  SlowHeads slow(port_, {"127.0.0.1"}, 1, 15000);
  RawSocket kept(port_);
  ASSERT_TRUE(kept.send_all(me_request() + "\r\n"));
  EXPECT_TRUE(idle.closed_within(5000));
  for (int i = 0; i < 100 && slow.open() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slow.open(), 0);
  EXPECT_FALSE(slow.stopped()) << "closed only because the client gave up";
  auto answer = kept.read_all();  // the answer, then the end of the idle connection
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_TRUE(kept.closed_now());
}

TEST_F(Hostile, MalformedHeadsAreRefusedBeforeAnyWorkerSeesThem) {
  const std::string start = "POST /api/cut/sms HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"a head over the limit", start + "X-Pad: " + std::string(20000, 'p') + "\r\n", 431},
      {"two different lengths", start + "Content-Length: 2\r\nContent-Length: 3\r\n", 400},
      {"a length and a coding", start + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", 400},
      {"a length that is no number", start + "Content-Length: 2x\r\n", 400},
  };
  for (auto& c : cases) EXPECT_EQ(status_of(raw_request("", c.head, "{}")), c.status) << c.what;
  EXPECT_EQ(get("/me", token).status, 200);
}

class BehindProxy : public Hostile {
 public:
  void configure(kvc::Config& cfg) override {
    cfg.trusted_proxies = {"127.0.0.1"};
    cfg.codes_per_ip_per_hour = 2;
  }
  int code_request(const std::string& from, const std::string& forwarded, int phone) {
    std::string body =
        R"({"phone": "1370000)" + std::to_string(1000 + phone) + R"(", "captcha": "ok"})";
    return status_of(raw_request(from,
                                 "POST /api/cut/sms HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/json\r\nX-Forwarded-For: " +
                                     forwarded +
                                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                                 body));
  }
};

// Behind a proxy every request comes from the proxy; the per-address limits must count the
// client it names, and only a configured proxy may name one.
TEST_F(BehindProxy, AConfiguredProxyNamesTheClientAndNobodyElseCan) {
  EXPECT_EQ(code_request("127.0.0.1", "198.51.100.1, 203.0.113.7", 1), 200);
  EXPECT_EQ(code_request("127.0.0.1", "203.0.113.7", 2), 200);
  EXPECT_EQ(code_request("127.0.0.1", "203.0.113.7", 3), 429);  // that client's share is spent
  EXPECT_EQ(code_request("127.0.0.1", "203.0.113.8", 4), 200);  // another client's is not
  EXPECT_EQ(code_request("127.0.0.2", "203.0.113.9", 5), 200);  // not a proxy: it is the client
  EXPECT_EQ(code_request("127.0.0.2", "203.0.113.10", 6), 200);
  EXPECT_EQ(code_request("127.0.0.2", "203.0.113.11", 7), 429);
}

// Whoever may not send a large body is answered from the head alone: nothing of it is read.
TEST_F(Hostile, ALargeBodyIsRefusedFromItsHeadBeforeSignInOrAnything) {
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::string huge = "Content-Type: application/json\r\nContent-Length: 100000000\r\n";
  const std::vector<Case> cases = {
      {"sign-in code", "POST /api/cut/sms HTTP/1.1\r\nHost: x\r\n" + huge, 400},
      {"no token", "POST /api/cut/spaces HTTP/1.1\r\nHost: x\r\n" + huge, 401},
      {"unknown token",
       "POST /api/cut/spaces HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer nope\r\n" + huge, 401},
      {"no such place", "POST /nowhere HTTP/1.1\r\nHost: x\r\n" + huge, 404},
  };
  for (auto& c : cases) {
    RawSocket s(port_);
    ASSERT_TRUE(s.send_all(c.head + "\r\n{\"phone\": \"1"));  // and not another byte
    auto answer = s.read_all();
    EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer;
  }
}

// Eight clients at once each send 60 MB where only a few kilobytes are taken; the service's
// peak memory stays where it was. The service runs as its own process so that its memory is
// what is measured.
TEST(HugeBodies, EightConcurrentSixtyMegabyteBodiesLeaveMemoryFlat) {
  char tmpl[] = "/tmp/kvcloud-huge-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ServiceProcess service;
  ASSERT_TRUE(service.start(dir + "/data", dir + "/log"));
  auto answer_to = [&](const std::string& head) {
    RawSocket s(service.port);
    s.send_all(head + "Connection: close\r\n\r\n");
    return status_of(s.read_all());
  };
  ASSERT_EQ(answer_to("GET /cut-privacy/ HTTP/1.1\r\nHost: x\r\n"), 200);
  const long before = service.status_kb("VmHWM");
  ASSERT_GT(before, 0);

  const size_t size = 60u << 20;
  const std::string piece = "[" + std::string(64 << 10, '1') + "],";
  const std::vector<std::string> heads = {
      "POST /api/cut/sms HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
          "\r\n\r\n{\"phone\": [",
      "POST /api/cut/sms HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST /api/cut/spaces HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
          "\r\n\r\n{\"name\": [",
  };
  char chunk_head[32];
  std::snprintf(chunk_head, sizeof chunk_head, "%zx\r\n", piece.size());
  for (auto& head : heads) {
    const bool chunked = head.find("chunked") != std::string::npos;
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i)
      senders.emplace_back([&] {
        RawSocket s(service.port);
        bool open = s.send_all(head);
        for (size_t sent = 0; open && sent < size; sent += piece.size()) {
          if (chunked) open = s.send_all(chunk_head);
          open = open && s.send_all(piece);
          if (chunked) open = open && s.send_all("\r\n");
        }
        s.read_all();
      });
    for (auto& t : senders) t.join();
  }
  const long growth_kb = service.status_kb("VmHWM") - before;
  EXPECT_LT(growth_kb, 100 * 1024) << "peak memory grew by " << growth_kb / 1024 << " MB";
  EXPECT_EQ(answer_to("GET /cut-privacy/ HTTP/1.1\r\nHost: x\r\n"), 200);
  service.kill_now();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kvtest
