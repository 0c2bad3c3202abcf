// Transfers against real HTTP(S) servers on 127.0.0.1 started by each test: downloads with
// resumption, uploads, text fetches, TLS trust, cancellation and stalled connections.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "sandbox.hpp"
#include "transfer_client.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- a tiny language for these tests -------------------------------------------------------

// What a server saw of one request.
struct Seen {
  std::string method;
  std::string path;
  // httplib::Headers compares names without regard to case. header() returns one value when a name
  // repeats.
  httplib::Headers headers;
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// A real server on a free port of 127.0.0.1, running until the test ends. Handlers call
// note() first so that tests can check what arrived.
class Served {
 public:
  // Accepts any httplib::Server, so the TLS tests can pass an SSLServer.
  explicit Served(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {}
  // stopping is set before stop(), so handlers parked in hang() return and the listening thread
  // can be joined.
  ~Served() {
    stopping = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& routes() { return *server_; }

  void start(const std::string& scheme = "http") {
    // Binding before the thread starts tells start() the port. ASSERT_GT returns from start()
    // early when no port was bound.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    base_ = scheme + "://127.0.0.1:" + std::to_string(port_);
    // The wait ensures requests made right after start() find the server ready.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }

  std::string url(const std::string& path) const { return base_ + path; }

  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    // Handlers run on server threads, so the lock guards seen_. Each request is copied as it
    // arrives.
    seen_.push_back({req.method, req.path, req.headers, req.body});
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can inspect it while handlers keep adding.
    return seen_;
  }

  // Waits in a handler until the test ends, as a peer that stops answering does.
  void hang() const {
    while (!stopping) std::this_thread::sleep_for(5ms);
  }

  // Atomic because the destructor sets it on the test's thread while handler threads poll it.
  std::atomic<bool> stopping{false};

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string base_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// The server library applies Range headers to bodies on its own; these handlers decide.
void answer_ranges_myself(const httplib::Request& req) {
  // Clearing the parsed ranges stops httplib from trimming the body to the Range itself. The
  // const_cast is needed because handlers receive a const request.
  const_cast<httplib::Request&>(req).ranges.clear();
}

// "bytes=N-" → N; absent → 0.
std::size_t range_start(const httplib::Request& req) {
  const std::string range = req.get_header_value("Range");
  // substr(6) skips "bytes=", and stoull stops at the dash: "bytes=1000-" gives 1000.
  return range.empty() ? 0 : std::stoull(range.substr(6));
}

// Serves `data` as a well-behaved file server does: 206 from the asked offset, 416 past the end.
void serve_ranges(const httplib::Request& req, httplib::Response& res, const std::string& data) {
  answer_ranges_myself(req);
  const std::size_t from = range_start(req);
  if (!req.has_header("Range")) {
    res.set_content(data, "application/octet-stream");
  } else if (from >= data.size()) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(data.size()));
  } else {
    res.status = 206;
    // bytes=1000- of 300000 bytes gives "bytes 1000-299999/300000" and a 299000-byte body.
    res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                        std::to_string(data.size() - 1) + "/" +
                                        std::to_string(data.size()));
    res.set_content(data.substr(from), "application/octet-stream");
  }
}

std::string blob(std::size_t size, unsigned seed = 7) {
  // A fixed seed yields the same bytes every run. A different seed gives different contents of the
  // same size, used for part files of other bytes.
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

std::string md5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest writes len bytes (16 for MD5) into digest. Each byte becomes two lowercase hex
  // characters, the form compared with the answer's md5.
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The progress events one call sent, with the moment each arrived.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, kv::Json>> list;
  // Returns a copy under the lock, since emit may append from a transfer's thread while a test
  // reads.
  std::vector<std::pair<Clock::time_point, kv::Json>> all() {
    std::lock_guard lock(mutex);
    return list;
  }
};

kv::Answer call(const std::string& name, const kv::Json& args, Events* events = nullptr) {
  kv::Request req;
  req.name = name;
  req.args = args;
  kv::Context ctx;
  if (events) {
    // Every event a transfer emits must be named transfer-progress. Each is stamped on arrival for
    // the timing checks.
    ctx.emit = [events](const std::string& event, const kv::Json& payload) {
      EXPECT_EQ(event, "transfer-progress");
      std::lock_guard lock(events->mutex);
      events->list.emplace_back(Clock::now(), payload);
    };
  }
  // Returns dispatch's answer directly, without the kv::settled step that kvtest::call adds.
  return kv::dispatch(req, ctx);
}

kv::Answer download(const std::string& id, const std::string& url, const fs::path& out,
                    Events* events = nullptr) {
  return call("http_get_file", {{"id", id}, {"url", url}, {"out", out.string()}}, events);
}

kv::Answer upload(const std::string& id, const std::string& url, const fs::path& path,
                  const kv::Json& headers = kv::Json::object(), Events* events = nullptr) {
  return call("http_put_file",
              {{"id", id}, {"url", url}, {"headers", headers}, {"path", path.string()}}, events);
}

kv::Answer get_text(const std::string& url) {
  return call("http_get_text", {{"url", url}});
}

// Cancelling succeeds even for an id that no transfer uses, as the first download test relies on.
void cancel(const std::string& id) {
  EXPECT_FALSE(call("cancel_transfer", {{"id", id}}).failed());
}

fs::path part_of(const fs::path& out) {
  // The part file sits beside the destination with ".part" appended, e.g. clip.mp4.part.
  return out.string() + ".part";
}

std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  // A missing file counts as 0 bytes.
  return ec ? 0 : n;
}

// Polls every 2 ms for up to 5 s. The ASSERT fails the calling test when no byte appeared in time.
void wait_for_bytes(const fs::path& p) {
  const auto until = Clock::now() + 5s;
  while (size_or_zero(p) == 0 && Clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_GT(size_or_zero(p), 0u) << "no data reached " << p;
}

class Transfer : public ::testing::Test {
 protected:
  kvtest::Sandbox sandbox;
  Served server;
  const std::string data = blob(300'000);
  // Each test gets a fresh sandbox, server and data. The "dl/nested" folders do not exist yet, so
  // a successful download has to create them.
  fs::path out = sandbox.dir() / "dl" / "nested" / "clip.mp4";
};

// ---- downloads -------------------------------------------------------------------------------

TEST_F(Transfer, DownloadWithoutPartFileSendsNoRangeAndEndsAtTheDestination) {
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    server.note(req);
    serve_ranges(req, res, data);
  });
  server.start();
  // Cancelling an unknown id must not fail, and the d1 download that follows must still complete.
  cancel("a transfer nobody runs");

  Events events;
  auto answer = download("d1", server.url("/file"), out, &events);

  ASSERT_FALSE(answer.failed()) << answer.error();
  EXPECT_EQ(answer.value["md5"], md5(data));
  EXPECT_EQ(kvtest::read(out), data);
  EXPECT_FALSE(fs::exists(part_of(out)));
  ASSERT_EQ(server.seen().size(), 1u);
  // No part file existed, so the single request asks for the whole file.
  EXPECT_FALSE(server.seen()[0].has("Range"));
  // The last progress event reports the full size as both done and total.
  const auto last = events.all().back().second;
  EXPECT_EQ(last.dump(),
            kv::Json({{"id", "d1"}, {"done", data.size()}, {"total", data.size()}}).dump());
}

TEST_F(Transfer, A200AnswerToARangeRequestRestartsTheFileFromZero) {
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    server.note(req);
    answer_ranges_myself(req);
    res.set_content(data, "application/octet-stream");  // ignores ranges
  });
  server.start();
  // The 1000-byte part makes the client ask for bytes=1000-. The 200 answer carries the whole
  // file, which must replace the part rather than extend it.
  kvtest::write(part_of(out), std::string(1000, 'x'));

  auto answer = download("d1", server.url("/file"), out);

  ASSERT_FALSE(answer.failed()) << answer.error();
  EXPECT_EQ(server.seen().at(0).header("Range"), "bytes=1000-");
  EXPECT_EQ(kvtest::read(out), data);
  EXPECT_EQ(answer.value["md5"], md5(data));
}

TEST_F(Transfer, A206PieceThatDoesNotContinueThePartFileIsRefused) {
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    answer_ranges_myself(req);
    res.status = 206;  // answers from the start, whatever was asked
    res.set_header("Content-Range", "bytes 0-" + std::to_string(data.size() - 1) + "/" +
                                        std::to_string(data.size()));
    res.set_content(data, "application/octet-stream");
  });
  server.start();
  // The request asks for bytes=1000-, but the 206 starts at 0, so appending would duplicate the
  // first 1000 bytes. The part must stay untouched and no destination may appear.
  kvtest::write(part_of(out), data.substr(0, 1000));

  auto answer = download("d1", server.url("/file"), out);

  ASSERT_TRUE(answer.failed());
  // The error names status 206.
  EXPECT_TRUE(answer.error().starts_with("下载失败（HTTP 206）：")) << answer.error();
  EXPECT_EQ(kvtest::read(part_of(out)), data.substr(0, 1000));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Transfer, A416AnswerRenamesTheCompletePartFileWithoutData) {
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    server.note(req);
    serve_ranges(req, res, data);
  });
  server.start();
  // The part already holds all 300000 bytes, so the request asks past the end. The 416 means
  // nothing remains, and the part replaces the older destination.
  kvtest::write(part_of(out), data);
  kvtest::write(out, "an older download");

  Events events;
  auto answer = download("d1", server.url("/file"), out, &events);

  ASSERT_FALSE(answer.failed()) << answer.error();
  EXPECT_EQ(server.seen().at(0).header("Range"), "bytes=" + std::to_string(data.size()) + "-");
  EXPECT_EQ(kvtest::read(out), data);
  EXPECT_EQ(answer.value["md5"], md5(data));
  EXPECT_FALSE(fs::exists(part_of(out)));
  // No body arrived, so no progress event was sent.
  EXPECT_TRUE(events.all().empty());
}

// The answer's digest is of the bytes that ended up on disk, part file included, never of
// what the file should have been: the page compares it with the name the file was asked under.
TEST_F(Transfer, TheAnswersMd5IsOfTheBytesOnDiskWhenTheyAreWrong) {
  std::string flipped = data;
  // Flipping the lowest bit of one byte keeps the size but changes the contents and the digest.
  flipped[150'000] ^= 1;
  struct Case {
    const char* what;
    std::string part;    // left by an earlier attempt
    std::string served;  // what the server holds
  };
  const std::vector<Case> cases{
      {"a flipped byte in the body", "", flipped},
      {"a flipped byte after the resumed offset", data.substr(0, 100'000), flipped},
      {"a part file of other bytes, resumed", blob(100'000, 99), data},
      {"a complete part file of other bytes", blob(data.size(), 99), data},
  };
  // The handler reads through this pointer, so each case can change what is served without adding
  // routes.
  const std::string* served = nullptr;
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    serve_ranges(req, res, *served);
  });
  server.start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's result, so each case starts from its own part file only.
    fs::remove(out);
    if (!c.part.empty()) kvtest::write(part_of(out), c.part);
    served = &c.served;

    auto answer = download("d1", server.url("/file"), out);

    ASSERT_FALSE(answer.failed()) << answer.error();
    const std::string on_disk = kvtest::read(out);
    // Every case leaves wrong bytes: either the flipped byte arrives in the body, or the part's
    // foreign bytes stay before the resumed tail or are renamed whole after a 416.
    EXPECT_NE(on_disk, data);
    EXPECT_EQ(answer.value["md5"], md5(on_disk));
    EXPECT_NE(answer.value["md5"], md5(data));
  }
}

TEST_F(Transfer, AnErrorStatusFailsWithTheStartOfTheErrorPageAndLeavesThePartFile) {
  // 400 characters of three bytes each: a byte count would cut at 100 characters.
  std::string page;
  // The expected error keeps the first 900 bytes, exactly 300 of these three-byte characters, so
  // the cut ends on a character boundary.
  for (int i = 0; i < 100; ++i) page += "找不到文";
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    server.note(req);
    answer_ranges_myself(req);
    res.status = 404;
    res.set_content(page, "text/html; charset=utf-8");
  });
  server.start();
  kvtest::write(part_of(out), "abc");

  auto answer = download("d1", server.url("/file"), out);

  ASSERT_TRUE(answer.failed());
  EXPECT_EQ(answer.error(), "下载失败（HTTP 404）：" + page.substr(0, 900));
  EXPECT_FALSE(fs::exists(out));
  // The failed download leaves the existing part file as it was.
  EXPECT_EQ(kvtest::read(part_of(out)), "abc");
}

TEST_F(Transfer, ACancelledDownloadKeepsItsPartFileAndANewCallResumesFromIt) {
  const std::string big = blob(2'000'000, 11);
  server.routes().Get("/slow", [&](const httplib::Request& req, httplib::Response& res) {
    // Sends 16384 bytes every 10 ms, so the 2000000 bytes take about 123 pieces, roughly 1.2 s.
    // That leaves time to cancel mid-way.
    res.set_content_provider(big.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(10ms);
                               const auto n = std::min<std::size_t>(16384, big.size() - offset);
                               return sink.write(big.data() + offset, n);
                             });
    (void)req;
  });
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    server.note(req);
    serve_ranges(req, res, big);
  });
  server.start();

  auto first =
      std::async(std::launch::async, [&] { return download("d1", server.url("/slow"), out); });
  // Cancels only once the part file has bytes, so there is something to resume.
  wait_for_bytes(part_of(out));
  cancel("d1");
  auto answer = first.get();
  ASSERT_TRUE(answer.failed());
  EXPECT_EQ(answer.error(), "已取消");
  const auto kept = size_or_zero(part_of(out));
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, big.size());
  EXPECT_FALSE(fs::exists(out));

  Events events;
  // Uses a new id because d1 has been cancelled. The resumed request must start exactly at the
  // size of the kept part.
  answer = download("d2", server.url("/file"), out, &events);

  ASSERT_FALSE(answer.failed()) << answer.error();
  EXPECT_EQ(server.seen().at(0).header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(md5(kvtest::read(out)), md5(big));
  EXPECT_EQ(answer.value["md5"], md5(big));
  // Every event's total is the full size, not the remainder after the resumed offset.
  for (const auto& [at, e] : events.all()) EXPECT_EQ(e["total"], big.size());
  EXPECT_EQ(events.all().back().second["done"], big.size());
}

TEST_F(Transfer, WithoutADeclaredLengthTheTotalIsTheSizeOnDiskAndEventsComeAtMostEvery150ms) {
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    answer_ranges_myself(req);
    const std::size_t from = range_start(req);
    // A chunked answer has no Content-Length. A resumed request gets 206 without a Content-Range.
    if (from > 0) res.status = 206;
    res.set_chunked_content_provider("application/octet-stream",
                                     [&, from](std::size_t offset, httplib::DataSink& sink) {
                                       // Sends 8192 bytes every 20 ms: 300000 bytes take 37
                                       // pieces, about 0.74 s, and the resumed 200000 take 25,
                                       // about 0.5 s. Either is enough for several 150 ms reports.
                                       std::this_thread::sleep_for(20ms);
                                       const auto at = from + offset;
                                       const auto n = std::min<std::size_t>(8192, data.size() - at);
                                       sink.write(data.data() + at, n);
                                       // done() ends the chunked stream after the last piece
                                       // reaches the data's end.
                                       if (at + n == data.size()) sink.done();
                                       return true;
                                     });
  });
  server.start();

  for (std::size_t have : {std::size_t{0}, std::size_t{100'000}}) {
    SCOPED_TRACE(have);
    fs::remove(out);
    if (have > 0) kvtest::write(part_of(out), data.substr(0, have));
    Events events;
    const auto started = Clock::now();

    auto answer = download("d-" + std::to_string(have), server.url("/file"), out, &events);

    ASSERT_FALSE(answer.failed()) << answer.error();
    EXPECT_EQ(kvtest::read(out), data);
    EXPECT_EQ(answer.value["md5"], md5(data));
    const auto list = events.all();
    ASSERT_GE(list.size(), 3u);
    // The first report comes no sooner than 150 ms after the call began.
    EXPECT_GE(list.front().first - started, 150ms);
    std::uint64_t previous = have;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // With no declared length, total equals the bytes on disk at the start: 0 for a fresh
      // download, 100000 when resuming.
      EXPECT_EQ(list[i].second["total"], have);
      // The closing event may repeat the count of a report sent just before the stream ended.
      const auto done = list[i].second["done"].get<std::uint64_t>();
      if (i + 1 < list.size()) {
        EXPECT_GT(done, previous);
        if (i > 0) {
          // Measured on arrival, so a late delivery of the one before may eat a few ms.
          EXPECT_GE(list[i].first - list[i - 1].first, 140ms);
        }
      } else {
        EXPECT_GE(done, previous);
      }
      previous = done;
    }
    EXPECT_EQ(list.back().second["done"], data.size());
  }
}

// A peer that stops sending: before its answer, or in the middle of the body.
TEST_F(Transfer, CancellingAStalledDownloadEndsItWithinTwoSeconds) {
  // /head never answers. /body sends its first 4096 bytes and then stops.
  server.routes().Get("/head", [&](const httplib::Request&, httplib::Response& res) {
    server.hang();
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(data.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) {
                                 server.hang();
                                 return false;
                               }
                               return sink.write(data.data(), 4096);
                             });
  });
  server.start();

  for (const std::string path : {"/head", "/body"}) {
    SCOPED_TRACE(path);
    const fs::path target = sandbox.dir() / ("stalled" + path);
    const std::string id = "stall" + path;
    auto pending =
        std::async(std::launch::async, [&] { return download(id, server.url(path), target); });
    if (path == "/body") {
      wait_for_bytes(part_of(target));
    } else {
      // With no bytes to wait for, a short pause lets the request reach the hanging handler before
      // the cancel.
      std::this_thread::sleep_for(300ms);
    }
    const auto asked = Clock::now();
    cancel(id);
    auto answer = pending.get();

    // The time is measured from the cancel, not from the start of the download.
    EXPECT_LT(Clock::now() - asked, 2s);
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), "已取消");
  }
}

TEST_F(Transfer, AConnectionSilentForTheStallTimeoutEndsWithANetworkError) {
  server.routes().Get("/body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(data.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) {
                                 server.hang();
                                 return false;
                               }
                               return sink.write(data.data(), 4096);
                             });
  });
  server.start();
  const auto saved = kv::transfer::client_settings();
  auto shortened = saved;
  // The timeout is shortened to 1 s so the silent connection ends within the 4 s checked below.
  // The saved settings are put back before any assertion can return early.
  shortened.stall_timeout = 1s;
  kv::transfer::set_client_settings(shortened);

  const auto started = Clock::now();
  auto answer = download("silent", server.url("/body"), out);
  kv::transfer::set_client_settings(saved);

  ASSERT_TRUE(answer.failed());
  EXPECT_TRUE(answer.error().starts_with("网络错误：")) << answer.error();
  EXPECT_LT(Clock::now() - started, 4s);
  // The 4096 bytes received before the silence stay in the part file.
  EXPECT_EQ(kvtest::read(part_of(out)), data.substr(0, 4096));
}

// ---- uploads ---------------------------------------------------------------------------------

TEST_F(Transfer, UploadSendsExactlyTheFileWithItsLengthAndTheCallersHeaders) {
  server.routes().Put("/put", [&](const httplib::Request& req, httplib::Response& res) {
    server.note(req);
    res.set_content("stored", "text/plain");
  });
  server.start();
  const fs::path file = sandbox.dir() / "clip.bin";
  kvtest::write(file, data);

  Events events;
  auto answer = upload("u1", server.url("/put"), file,
                       {{"Content-Type", "video/mp4"}, {"x-amz-meta-md5", "abc"}}, &events);

  ASSERT_FALSE(answer.failed()) << answer.error();
  EXPECT_EQ(answer.value.dump(), R"({"status":200,"body":"stored"})");
  const auto seen = server.seen();  // a copy: the request must outlive this statement
  ASSERT_EQ(seen.size(), 1u);
  const Seen& put = seen[0];
  EXPECT_TRUE(put.body == data);
  EXPECT_EQ(put.header("Content-Length"), std::to_string(data.size()));
  // The body goes with a Content-Length: it is neither chunked nor held behind an Expect:
  // 100-continue handshake.
  EXPECT_FALSE(put.has("Transfer-Encoding"));
  EXPECT_FALSE(put.has("Expect"));
  EXPECT_EQ(put.header("Content-Type"), "video/mp4");
  EXPECT_EQ(put.header("x-amz-meta-md5"), "abc");
  EXPECT_EQ(events.all().back().second.dump(),
            kv::Json({{"id", "u1"}, {"done", data.size()}, {"total", data.size()}}).dump());
}

TEST_F(Transfer, ACancelledUploadEndsWithCancelled) {
  server.routes().Put("/put", [&](const httplib::Request&, httplib::Response& res,
                                  const httplib::ContentReader& read) {
    // Reads the body 2 ms per piece and stops once the server is stopping, so the 20000000-byte
    // upload is still running when cancelled.
    read([&](const char*, std::size_t) {
      std::this_thread::sleep_for(2ms);  // a slow link
      return !server.stopping;
    });
    res.set_content("stored", "text/plain");
  });
  server.start();
  const fs::path file = sandbox.dir() / "clip.bin";
  kvtest::write(file, blob(20'000'000));

  Events events;
  auto pending = std::async(std::launch::async, [&] {
    return upload("u-cancelled", server.url("/put"), file, kv::Json::object(), &events);
  });
  // Cancels after the first progress event, i.e. once the upload is under way. The 5 s limit keeps
  // a missing event from stalling the test.
  const auto until = Clock::now() + 5s;
  while (events.all().empty() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  cancel("u-cancelled");  // an id of its own: a cancelled id stays cancelled for the process
  auto answer = pending.get();

  ASSERT_TRUE(answer.failed());
  EXPECT_EQ(answer.error(), "已取消");
  ASSERT_FALSE(events.all().empty());
  // Fewer than all 20000000 bytes were reported, so the upload ended before it finished.
  EXPECT_LT(events.all().back().second["done"].get<std::uint64_t>(), 20'000'000u);
}

TEST_F(Transfer, UploadReportsAnyStatusWithTheServersBody) {
  const std::string xml =
      "<?xml "
      "version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>签名不匹配</Message></Error>";
  server.routes().Put("/put", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(xml, "application/xml");
  });
  server.start();
  const fs::path file = sandbox.dir() / "clip.bin";
  kvtest::write(file, data);

  auto answer = upload("u1", server.url("/put"), file);

  ASSERT_FALSE(answer.failed()) << answer.error();
  // For uploads any HTTP status is a successful answer. Status and body are handed back for the
  // caller to judge.
  EXPECT_EQ(answer.value["status"], 403);
  EXPECT_EQ(answer.value["body"], xml);
}

TEST_F(Transfer, UploadsThatCannotStartSendNothing) {
  server.routes().Put("/put",
                      [&](const httplib::Request& req, httplib::Response&) { server.note(req); });
  server.start();
  const fs::path file = sandbox.dir() / "clip.bin";
  kvtest::write(file, data);
  const fs::path missing = sandbox.dir() / "gone.bin";
  // A missing file, a directory, a header value containing CR LF, and a header name containing a
  // space. Each must fail before anything reaches the server.
  struct Case {
    fs::path path;
    kv::Json headers;
    std::string error;
  } cases[] = {
      {missing, kv::Json::object(), missing.string() + ": No such file or directory"},
      {sandbox.dir(), kv::Json::object(), sandbox.dir().string() + ": Is a directory"},
      {file, {{"x-a", "1\r\nx-injected: 1"}}, "网络错误：invalid value for HTTP header x-a"},
      {file, {{"bad name", "1"}}, "网络错误：invalid HTTP header name: bad name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto answer = upload("u1", server.url("/put"), c.path, c.headers);
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), c.error);
  }
  // None of the four cases produced a request.
  EXPECT_TRUE(server.seen().empty());
}

// ---- text fetches ----------------------------------------------------------------------------

TEST_F(Transfer, TextFetchesDecodeTheBodyAndAcceptOnly200) {
  const std::string gbk = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";  // 中文测试
  server.routes().Get("/gbk", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(gbk, "text/plain; charset=GBK");
  });
  server.routes().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
    // The invalid byte \xFF is expected back as the UTF-8 replacement character, with the rest of
    // the text kept.
    res.set_content("隐私政策 \xFF end", "text/html");
  });
  // /hop1 redirects to /hop2, which redirects to /plain with a 307, so redirects are followed
  // across two hops.
  server.routes().Get(
      "/hop1", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop2"); });
  server.routes().Get("/hop2", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/plain", 307);
  });
  // 204 has no body, and only 200 counts as success, so the expected error ends right after the
  // status.
  server.routes().Get("/empty",
                      [&](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.routes().Get("/broken", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("服务器内部错误", "text/plain");
  });
  server.start();
  struct Case {
    std::string path;
    bool ok;
    std::string text;
  } cases[] = {
      {"/gbk", true, "中文测试"},
      {"/plain", true, "隐私政策 \xEF\xBF\xBD end"},
      {"/hop1", true, "隐私政策 \xEF\xBF\xBD end"},
      {"/empty", false, "下载失败（HTTP 204）："},
      {"/broken", false, "下载失败（HTTP 500）：服务器内部错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = get_text(server.url(c.path));
    ASSERT_EQ(answer.failed(), !c.ok) << answer.error();
    EXPECT_EQ(c.ok ? answer.value.get<std::string>() : answer.error(), c.text);
  }
}

TEST_F(Transfer, NoResponseIsANetworkErrorForEveryCommand) {
  const std::string closed = "http://127.0.0.1:1/x";  // nothing listens on port 1
  const fs::path file = sandbox.dir() / "clip.bin";
  kvtest::write(file, "x");
  for (const auto& answer :
       {get_text(closed), download("n1", closed, out), upload("n2", closed, file),
        get_text("file:///etc/passwd"), get_text("not a url")}) {
    ASSERT_TRUE(answer.failed());
    EXPECT_TRUE(answer.error().starts_with("网络错误：")) << answer.error();
  }
}

// ---- TLS -------------------------------------------------------------------------------------

// A certificate authority and a server certificate for 127.0.0.1, made for this run.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The Sandbox lives on the heap for the whole suite, so the certificates are made once and
    // removed in TearDownTestSuite.
    dir_ = new kvtest::Sandbox;
    const std::string d = dir_->dir().string();
    kvtest::write(dir_->dir() / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string script =
        "cd '" + d + "' && openssl req -x509" + key +
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=kv test authority' &&"
        " openssl req" +
        key +
        " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' &&"
        " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out server.pem -days 2 -extfile san.ext";
    // Output is silenced. A non-zero exit fails the suite setup and prints the script.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << script;
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path file(const char* name) { return dir_->dir() / name; }

  static kvtest::Sandbox* dir_;
};
kvtest::Sandbox* Tls::dir_ = nullptr;

TEST_F(Tls, AnUnknownAuthorityFailsUnlessSslCertFileNamesIt) {
  Served server(
      std::make_unique<httplib::SSLServer>(file("server.pem").c_str(), file("server.key").c_str()));
  server.routes().Get("/policy", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("隐私政策", "text/plain; charset=utf-8");
  });
  server.start("https");
  // The earlier value is kept so it can be restored, or the variable unset, before the assertions
  // run.
  const char* saved = std::getenv("SSL_CERT_FILE");
  const std::string restore = saved ? saved : "";

  unsetenv("SSL_CERT_FILE");
  // Without SSL_CERT_FILE the test authority is unknown, so the fetch fails. Pointing it at ca.pem
  // makes the same server trusted.
  auto untrusted = get_text(server.url("/policy"));
  setenv("SSL_CERT_FILE", file("ca.pem").c_str(), 1);
  auto trusted = get_text(server.url("/policy"));
  if (saved) {
    setenv("SSL_CERT_FILE", restore.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }

  ASSERT_TRUE(untrusted.failed());
  EXPECT_TRUE(untrusted.error().starts_with("网络错误：")) << untrusted.error();
  ASSERT_FALSE(trusted.failed()) << trusted.error();
  EXPECT_EQ(trusted.value, "隐私政策");
}

}  // namespace
