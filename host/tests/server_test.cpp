// The page's loopback origin, headless: who gets in, how commands and files are answered, and
// that answers are data the page never runs.
#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "app_server.hpp"
#include "ranges.hpp"
#include "raw_http.hpp"
#include "sandbox.hpp"
#include "session.hpp"

using namespace kvtest;
using kv::http::plan_ranges;
using Kind = kv::http::RangePlan::Kind;

namespace {

// A browser-mode server over a sandbox, with a folder of page files.
struct Origin {
  // Members are built in declaration order: the sandbox exists before the asset folder path is
  // taken from it, the executor before the server keeps its address, and the server before the
  // window whose callback forwards each emit to it.
  Sandbox sandbox;
  kv::SerialExecutor sync;
  // Stays -1 until the server's exit callback stores the code it was given.
  std::atomic<int> exited{-1};
  kv::AppServer server{{kv::http::folder_assets((sandbox.dir() / "page").string()), &sync, nullptr,
                        [this](int code) { exited = code; }}};
  kv::BrowserWindow window{[this](const std::string& e, const kv::Json& p) { server.emit(e, p); }};

  // Writes the page before starting, attaches the window, then starts on port 0; start answers an
  // empty string when it succeeded.
  Origin() {
    write(sandbox.dir() / "page" / "index.html", "<!doctype html><title>page</title>");
    server.set_window(&window);
    EXPECT_EQ(server.start(0), "");
  }
  int port() const { return server.port(); }
  const std::string& token() const { return server.token(); }

  // Each helper sends one request carrying the server's token; extra holds whole header lines,
  // each ending in CRLF.
  HttpAnswer get(const std::string& target, const std::string& extra = {}) {
    return http_exchange(port(), http_request("GET", target, port(), token(), {}, extra));
  }
  HttpAnswer post(const std::string& target, const std::string& body,
                  const std::string& extra = {}) {
    return http_exchange(port(), http_request("POST", target, port(), token(), body, extra));
  }
  // The page's own way of calling (see ui/host/transport.ts).
  HttpAnswer put(const std::string& target, const std::string& body,
                 const std::string& extra = {}) {
    return http_exchange(port(), http_request("PUT", target, port(), token(), body, extra));
  }
  // The absolute path goes after /file as it is, without percent-encoding.
  std::string file_url(const fs::path& p) { return "/file" + p.string(); }
};

// Bytes that show a lost, moved or repeated piece: position-dependent, every value, `seed` apart.
std::string patterned(std::size_t n, unsigned seed) {
  // Byte i is (i * 131 + i / 251 + seed) mod 256; with seed 0, byte 1 is 131 and byte 251 is 32882
  // mod 256, which is 114.
  std::string b(n, '\0');
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xff);
  return b;
}

// Reads this process's VmRSS line; stol skips the spaces after the label and stops at the kB unit.
// Returns 0 when no such line is found.
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

TEST(Ranges, PlansFollowTheRangeHeaderRules) {
  // Expected spans are inclusive first and last byte offsets, in the order the plan gives them.
  struct Case {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  };
  // Worked cases for size 100: a suffix of -10 means the last ten bytes, 90 to 99; a suffix longer
  // than the file clamps to 0 to 99; an end past the file is cut to 99.
  const Case cases[] = {
      {"bytes=0-9", 100, Kind::Partial, {{0, 9}}},
      {"bytes=90-", 100, Kind::Partial, {{90, 99}}},
      {"bytes=-10", 100, Kind::Partial, {{90, 99}}},
      {"bytes=-500", 100, Kind::Partial, {{0, 99}}},
      {"bytes=50-500", 100, Kind::Partial, {{50, 99}}},
      {"bytes=0-100", 100, Kind::Partial, {{0, 99}}},  // the last byte is size - 1, never size
      {"bytes=99-100", 100, Kind::Partial, {{99, 99}}},
      {"bytes=0-0, 5-6", 100, Kind::Partial, {{0, 0}, {5, 6}}},
      {"bytes=200-300, 0-1", 100, Kind::Partial, {{0, 1}}},  // the unsatisfiable one is dropped
      {"bytes=100-", 100, Kind::Unsatisfiable, {}},
      {"bytes=-0", 100, Kind::Unsatisfiable, {}},
      {"bytes=0-", 0, Kind::Unsatisfiable, {}},
      {"bytes=5-1", 100, Kind::Whole, {}},  // malformed headers are ignored, never refused
      {"items=0-1", 100, Kind::Whole, {}},
      {"bytes=a-b", 100, Kind::Whole, {}},
      {"bytes=", 100, Kind::Whole, {}},
  };
  for (const auto& c : cases) {
    auto plan = plan_ranges(c.header, c.size);
    EXPECT_EQ(plan.kind, c.kind) << c.header;
    // ASSERT ends the test on a count mismatch, so the loop below never indexes past either list.
    ASSERT_EQ(plan.spans.size(), c.spans.size()) << c.header;
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(plan.spans[i].first, c.spans[i].first) << c.header;
      EXPECT_EQ(plan.spans[i].last, c.spans[i].second) << c.header;
    }
  }
}

TEST(Access, RequestsWithoutTheTokenOrFromAForeignHostAreRefusedBeforeAnythingRuns) {
  Origin o;
  const fs::path made = o.sandbox.dir() / "made-by-command";
  const std::string body = R"({"path":")" + made.string() + R"("})";
  const std::string host = "127.0.0.1:" + std::to_string(o.port());
  const std::string ipc = "POST /ipc/make_dir HTTP/1.1\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n";
  const std::string requests[] = {
      ipc + "Host: " + host + "\r\n\r\n" + body,  // no token
      ipc + "Host: " + host + "\r\nCookie: kvt=0123456789abcdef0123456789abcdef\r\n\r\n" + body,
      ipc + "Host: evil.example:" + std::to_string(o.port()) + "\r\nCookie: kvt=" + o.token() +
          "\r\n\r\n" + body,  // rebinding
      ipc + "Host: localhost:" + std::to_string(o.port()) + "\r\nCookie: kvt=" + o.token() +
          "\r\n\r\n" + body,
      ipc + "Cookie: kvt=" + o.token() + "\r\n\r\n" + body,  // no Host
      "GET /file" + (o.sandbox.dir() / "page" / "index.html").string() +
          " HTTP/1.1\r\nConnection: close\r\nHost: " + host + "\r\n\r\n",
      "GET /?t=" + o.token() + "x HTTP/1.1\r\nConnection: close\r\nHost: " + host + "\r\n\r\n",
  };
  for (const auto& r : requests) {
    auto a = http_exchange(o.port(), r);
    EXPECT_EQ(a.status, 403) << r;
    EXPECT_EQ(a.body, "forbidden") << r;
  }
  // The folder's absence shows the refusal came before make_dir ran, not merely that its answer
  // was replaced.
  EXPECT_FALSE(fs::exists(made));
}

// A page on another port of 127.0.0.1 is the same site to the browser, so it sends the cookie:
// what the browser says about where a request comes from decides.
TEST(Access, RequestsABrowserSaysComeFromAnotherOriginAreRefusedWithTheCookie) {
  Origin o;
  const fs::path made = o.sandbox.dir() / "made-by-command";
  const std::string body = R"({"path":")" + made.string() + R"("})";
  const std::string own = "http://127.0.0.1:" + std::to_string(o.port());
  const std::string other = "http://127.0.0.1:" + std::to_string(o.port() + 1);
  // The last set pairs the server's own Origin with same-site, so a same-site fetch hint alone is
  // enough to refuse.
  const std::string foreign[] = {
      "Origin: " + other + "\r\n",
      "Origin: null\r\n",
      "Origin: " + own + ".evil.example\r\n",
      "Sec-Fetch-Site: same-site\r\n",
      "Sec-Fetch-Site: cross-site\r\n",
      "Origin: " + own + "\r\nSec-Fetch-Site: same-site\r\n",
  };
  for (const auto& headers : foreign) {
    auto a = o.post("/ipc/make_dir", body, headers);
    EXPECT_EQ(a.status, 403) << headers;
    // The same headers also shut out asset and file reads, not only commands.
    EXPECT_EQ(o.get("/index.html", headers).status, 403) << headers;
    EXPECT_EQ(o.get("/file" + (o.sandbox.dir() / "page" / "index.html").string(), headers).status,
              403)
        << headers;
  }
  EXPECT_FALSE(fs::exists(made));

  // The page itself, its media elements (no Origin on a plain GET) and the user's own navigation.
  EXPECT_EQ(o.post("/ipc/make_dir", body, "Origin: " + own + "\r\nSec-Fetch-Site: same-origin\r\n")
                .status,
            200);
  // The folder now exists: the body that was refused runs once the headers are the page's own.
  EXPECT_TRUE(fs::is_directory(made));
  const std::string media = o.file_url(o.sandbox.dir() / "page" / "index.html");
  EXPECT_EQ(
      o.get(media, "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: video\r\nRange: bytes=0-\r\n")
          .status,
      206);
  EXPECT_EQ(o.get("/index.html", "Sec-Fetch-Site: none\r\n").status, 200);
}

TEST(Access, TheTokenInThePageAddressBecomesAStrictHttpOnlyCookie) {
  Origin o;
  // The token is passed empty here, so it reaches the server only through the t query parameter.
  auto first =
      http_exchange(o.port(), http_request("GET", "/?t=" + o.token(), o.port(), /*token=*/""));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("set-cookie"), "kvt=" + o.token() + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(first.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(first.body, "<!doctype html><title>page</title>");
  // Once the cookie is held, later answers set no new one; an unknown asset and a path climbing
  // out with .. are both 404.
  auto later = o.get("/index.html");
  EXPECT_EQ(later.status, 200);
  EXPECT_EQ(later.header("set-cookie"), "");
  EXPECT_EQ(o.get("/assets/missing.js").status, 404);
  EXPECT_EQ(o.get("/../page/index.html").status, 404);
}

TEST(Commands, AnswersAreTypedDataThatThePageNeverRunsAsScript) {
  Origin o;
  const fs::path page = o.sandbox.dir() / "evil.html";
  write(page, "<script>alert(1)</script>");
  const std::string args = R"({"path":")" + page.string() + R"("})";

  // The file holds markup and each way back keeps it inert: read_text gives a JSON string,
  // read_file the raw bytes as octet-stream, both with nosniff.
  auto text = o.post("/ipc/read_text", args);
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(text.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(text.body, R"("<script>alert(1)</script>")");

  auto bytes = o.post("/ipc/read_file", args);
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.header("content-type"), "application/octet-stream");
  EXPECT_EQ(bytes.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(bytes.body, "<script>alert(1)</script>");

  // A failure is a 400 in plain text that quotes the path as given, angle brackets included.
  auto failed = o.post("/ipc/read_text", R"({"path":"/no/such/<b>file"})");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(failed.header("x-content-type-options"), "nosniff");
  EXPECT_NE(failed.body.find("/no/such/<b>file"), std::string::npos);

  // Bad JSON is a 400, command names match case-sensitively, and auth_save with null content
  // answers the JSON text null.
  EXPECT_EQ(o.post("/ipc/read_text", "{not json").status, 400);
  EXPECT_EQ(o.post("/ipc/List_drafts", "{}").status, 400);
  auto nothing = o.post("/ipc/auth_save", R"({"content":null})");
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, "null");
}

TEST(Commands, WriteFileTakesTheRawBodyAndThePercentEncodedPathHeader) {
  Origin o;
  const fs::path target = o.sandbox.dir() / "字幕 1.png";
  // The length is given explicitly because the bytes hold a NUL that would otherwise end the
  // string.
  std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  // The x-path value is the percent-encoded form of the target's name; the read below checks the
  // server decoded it to the target.
  const std::string encoded = (o.sandbox.dir() / "%E5%AD%97%E5%B9%95%201.png").string();
  auto a = o.post("/ipc/write_file", bytes,
                  "Content-Type: application/octet-stream\r\nx-path: " + encoded + "\r\n");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(read(target), bytes);

  // A JSON content type is refused even with a valid x-path header.
  auto refused = o.post("/ipc/write_file", R"({"path":"/tmp/x"})",
                        "Content-Type: application/json\r\nx-path: " + encoded + "\r\n");
  EXPECT_EQ(refused.status, 400);
}

// Chunked framing of `raw` (everything after the head) undone; false when it is not well formed
// or not finished.
bool dechunk(std::string_view raw, std::string& body, std::size_t& used) {
  // Example: 3\r\nabc\r\n0\r\n\r\n gives body abc and used 13; the first size line ends at 1, its
  // chunk needs 1 + 2 + 3 + 2 = 8 bytes present, and the zero chunk then ends at 9 + 2 + 0 + 2 =
  // 13.
  std::size_t pos = 0;
  for (;;) {
    const auto eol = raw.find("\r\n", pos);
    if (eol == std::string_view::npos) return false;
    const std::size_t size = std::stoul(std::string(raw.substr(pos, eol - pos)), nullptr, 16);
    // Until the chunk and its closing CRLF have all arrived this returns false, and the caller
    // receives more and parses again.
    if (raw.size() < eol + 2 + size + 2) return false;
    body.append(raw.substr(eol + 2, size));
    pos = eol + 2 + size + 2;
    // No trailers are read: the zero-size chunk must be followed directly by the closing CRLF.
    if (size == 0) {
      used = pos;
      return true;
    }
  }
}

// The listing of a large library is never held whole: it goes out in chunks while it is made,
// and the connection carries the page's next request after it.
TEST(Commands, AListingIsStreamedInChunksOnAConnectionThatStaysOpen) {
  Origin o;
  // Three drafts of about 3 MiB each, filled with escaped quotes and non-ASCII text, so the
  // listing must carry them back exactly.
  std::string big = "{\"name\":\"大\",\"cues\":[";
  while (big.size() < (3u << 20)) big += R"({"text":"字幕\"校对\""},)";
  big += "{}]}";
  for (const char* id : {"a", "b", "c"}) write(o.sandbox.drafts() / id / "draft.json", big);
  const int fd = http_connect(o.port());
  std::string request = http_request("POST", "/ipc/list_drafts", o.port(), o.token(), "{}");
  // 17 is the length of Connection: close; keep-alive asks the server to leave the socket open
  // after the chunked answer.
  request.replace(request.find("Connection: close"), 17, "Connection: keep-alive");
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string raw, body;
  std::size_t used = 0;
  char buf[1 << 16];
  for (;;) {
    const auto head_end = raw.find("\r\n\r\n");
    // body is cleared before each try because dechunk appends from the first chunk every time.
    if (head_end != std::string::npos &&
        dechunk(std::string_view(raw).substr(head_end + 4), body = {}, used))
      break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << "the connection ended before the last chunk";
    raw.append(buf, static_cast<std::size_t>(n));
  }
  const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
  EXPECT_NE(head.find("Connection: keep-alive"), std::string::npos) << head;
  const kv::Json list = kv::Json::parse(body);
  ASSERT_EQ(list.size(), 3u);
  for (const auto& e : list) EXPECT_EQ(e["json"], big);

  // This request still carries Connection: close, so the server's own close ends the receive loop
  // below.
  const std::string next = http_request("POST", "/ipc/api_base", o.port(), o.token(), "{}");
  ASSERT_EQ(::send(fd, next.data(), next.size(), 0), static_cast<ssize_t>(next.size()));
  std::string answer;
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

TEST(Commands, BinaryAnswersArriveByteExactWhicheverWayThePageCalls) {
  Origin o;
  // Sizes sit on both sides of 64 KiB, at 0 to 2 bytes, and at odd lengths up past 16 MiB; the
  // seed is the size.
  const std::size_t sizes[] = {0, 1, 2, 65535, 65536, 65537, 1048579, 4032000, (16u << 20) + 7};
  for (const std::size_t n : sizes) {
    const fs::path f = o.sandbox.dir() / ("b" + std::to_string(n) + ".bin");
    const std::string bytes = patterned(n, static_cast<unsigned>(n));
    write(f, bytes);
    const std::string args = R"({"path":")" + f.string() + R"("})";
    for (const char* method : {"PUT", "POST"}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(n) + " bytes");
      auto a = http_exchange(o.port(),
                             http_request(method, "/ipc/read_file", o.port(), o.token(), args));
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.header("content-type"), "application/octet-stream");
      EXPECT_EQ(a.header("content-length"), std::to_string(n));
      // Comparing with == inside EXPECT_TRUE reports only the size on failure instead of printing
      // megabytes.
      EXPECT_TRUE(a.body == bytes) << "got " << a.body.size() << " bytes";
    }
  }
}

TEST(Commands, ErrorsReadTheSameWhicheverWayThePageCalls) {
  Origin o;
  // Cases: a missing file, a path of the wrong JSON type, bad JSON, an unknown command and an
  // unknown window operation.
  const struct {
    const char* target;
    std::string body;
  } cases[] = {
      {"/ipc/read_file", R"({"path":"/no/such/file.bin"})"},
      {"/ipc/read_file", R"({"path":7})"},
      {"/ipc/read_file", "{not json"},
      {"/ipc/no_such_command", "{}"},
      {"/win/no_such_op", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    auto by_post = o.post(c.target, c.body);
    auto by_put = o.put(c.target, c.body);
    EXPECT_EQ(by_post.status, 400);
    EXPECT_EQ(by_put.status, 400);
    EXPECT_FALSE(by_put.body.empty());
    // PUT and POST must give the same nonempty error text.
    EXPECT_EQ(by_put.body, by_post.body);
  }
  EXPECT_NE(o.put("/ipc/read_file", cases[0].body).body.find("/no/such/file.bin"),
            std::string::npos);
}

// Several large answers at once, each on its own connection: every caller gets its own bytes.
TEST(Commands, ConcurrentBinaryAnswersDoNotMix) {
  Origin o;
  constexpr int kCallers = 6;
  std::vector<std::string> expected;
  for (int i = 0; i < kCallers; ++i) {
    // Each caller's file has a different length, 3 MiB plus i times 4099 bytes, and its own seed.
    expected.push_back(
        patterned((3u << 20) + static_cast<std::size_t>(i) * 4099, static_cast<unsigned>(i * 37)));
    write(o.sandbox.dir() / ("c" + std::to_string(i)), expected.back());
  }
  std::vector<std::future<HttpAnswer>> calls;
  for (int i = 0; i < kCallers; ++i) {
    const std::string args =
        R"({"path":")" + (o.sandbox.dir() / ("c" + std::to_string(i))).string() + R"("})";
    // args is copied into the task because it dies with this loop pass; each caller makes three
    // calls in turn and keeps the last answer.
    calls.push_back(std::async(std::launch::async, [&o, args] {
      HttpAnswer last;
      for (int round = 0; round < 3; ++round) last = o.put("/ipc/read_file", args);
      return last;
    }));
  }
  for (int i = 0; i < kCallers; ++i) {
    auto a = calls[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body == expected[static_cast<std::size_t>(i)]) << "caller " << i;
  }
}

TEST(Commands, ExitIsReportedOnlyAfterItsAnswerWasSent) {
  Origin o;
  auto a = o.post("/ipc/exit_app", R"({"code":3})");
  EXPECT_EQ(a.status, 200);
  // The answer has been read first; the exit code is then polled for up to 200 times 10 ms.
  for (int i = 0; i < 200 && o.exited.load() < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(o.exited.load(), 3);
}

TEST(Events, EmitsFromAnyThreadReachTheOpenStream) {
  Origin o;
  std::string seen;
  // Waits until the GET below is listening, so both emits are made while the stream is attached.
  std::thread emitter([&] {
    while (o.server.events().listeners() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    o.server.emit("ffmpeg-progress", 12.5);
    // The close request is expected to emit window-close-requested, which ends the stream read
    // below.
    o.post("/win/close", "{}");
  });
  http_stream(o.port(), http_request("GET", "/events", o.port(), o.token()),
              [&](std::string_view d) {
                seen.append(d);
                return seen.find("window-close-requested") == std::string::npos;
              });
  emitter.join();
  EXPECT_NE(seen.find("Content-Type: text/event-stream"), std::string::npos);
  // The value 12.5 goes out as the data line of an event named after the emit.
  EXPECT_NE(seen.find("event: ffmpeg-progress\ndata: 12.5\n\n"), std::string::npos);
  EXPECT_NE(seen.find("event: window-close-requested\ndata: {}\n\n"), std::string::npos);
}

TEST(BrowserWindow, DialogsAnswerFromTheScriptInOrderThenNull) {
  Origin o;
  const fs::path script = o.sandbox.dir() / "dialogs.json";
  // The script's entries answer the dialogs in order: a string for a single open, an array for a
  // multiple one, a button label for the message; once used up, the save dialog answers null.
  write(script, R"(["/视频/a.mp4", ["/a", "/b"], "删除"])");
  setenv("KVCUT_DIALOG_SCRIPT", script.c_str(), 1);
  EXPECT_EQ(o.post("/win/open_dialog", "{}").body, R"("/视频/a.mp4")");
  EXPECT_EQ(o.post("/win/open_dialog", R"({"multiple":true})").body, R"(["/a","/b"])");
  EXPECT_EQ(o.post("/win/message_dialog", R"({"message":"?","buttons":["删除","取消"]})").body,
            R"("删除")");
  EXPECT_EQ(o.post("/win/save_dialog", "{}").body, "null");
  // Unset again so later tests in this process see no script; the window operations below answer
  // their defaults and an unknown one is a 400.
  unsetenv("KVCUT_DIALOG_SCRIPT");
  EXPECT_EQ(o.post("/win/is_maximized", "{}").body, "false");
  EXPECT_EQ(o.post("/win/minimize", "{}").body, "null");
  EXPECT_EQ(o.post("/win/fly", "{}").status, 400);
}

TEST(Files, WholeRangedMultipartAndHeadAnswers) {
  Origin o;
  const fs::path clip = o.sandbox.dir() / "片段.mp4";
  write(clip, "0123456789");
  // relative_path drops the leading slash the added one replaces, and the file name goes
  // percent-encoded for the server to decode.
  const std::string url = "/file" + std::string("/") +
                          (o.sandbox.dir().relative_path() / "%E7%89%87%E6%AE%B5.mp4").string();

  auto whole = o.get(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(whole.header("content-type"), "video/mp4");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.header("access-control-allow-origin"), o.server.origin());

  auto one = o.get(url, "Range: bytes=2-4\r\n");
  EXPECT_EQ(one.status, 206);
  EXPECT_EQ(one.body, "234");
  EXPECT_EQ(one.header("content-range"), "bytes 2-4/10");

  // bytes=0-1,8- on ten bytes gives parts 0-1 and 8-9, each with its own head, framed by the
  // boundary and closed by it with two dashes.
  auto many = o.get(url, "Range: bytes=0-1,8-\r\n");
  EXPECT_EQ(many.status, 206);
  const std::string type = many.header("content-type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u);
  const std::string b = type.substr(type.find('=') + 1);
  EXPECT_EQ(many.body, "\r\n--" + b +
                           "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-1/10\r\n\r\n01" +
                           "\r\n--" + b +
                           "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 8-9/10\r\n\r\n89" +
                           "\r\n--" + b + "--\r\n");
  // content-length counts the whole multipart body, boundaries included.
  EXPECT_EQ(std::stoul(many.header("content-length")), many.body.size());

  // An open range starting at 10 begins past the last byte, 9, so the answer is 416 naming the
  // size.
  auto beyond = o.get(url, "Range: bytes=10-\r\n");
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.header("content-range"), "bytes */10");

  // head=true tells the reader not to wait for a body; content-length still reports the 3 bytes of
  // 1-3.
  auto head = http_exchange(
      o.port(), http_request("HEAD", url, o.port(), o.token(), {}, "Range: bytes=1-3\r\n"),
      /*head=*/true);
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.header("content-length"), "3");
  EXPECT_EQ(head.body, "");
}

TEST(Files, MissingAndNonFilePathsGetAnErrorStatusAndAShortText) {
  Origin o;
  // Nobody ever writes to it: an opening that waits for a writer would hang the request.
  const auto fifo = o.sandbox.dir() / "fifo.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string url;
    int status;
  };
  // A folder, a fifo, a relative path and a prefix without its slash all count as not found, each
  // with a short plain-text reason.
  const Case cases[] = {
      {"/file/no/such/file.mp4", 404},
      {"/file" + o.sandbox.dir().string(), 404},  // a folder
      {"/file" + fifo.string(), 404},
      {"/file/relative.mp4", 404},
      {"/fileetc", 404},
  };
  for (const auto& c : cases) {
    auto a = o.get(c.url);
    EXPECT_EQ(a.status, c.status) << c.url;
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8") << c.url;
    EXPECT_FALSE(a.body.empty());
    EXPECT_LT(a.body.size(), 300u);
  }
}

TEST(Files, ATwoGigabyteFileIsStreamedWithoutTheProcessGrowing) {
  Origin o;
  const fs::path big = o.sandbox.dir() / "big.mov";
  // The file is sparse: truncating to size - 4 and writing tail at the end gives exactly 2 GiB
  // with only the last four bytes set.
  const std::uint64_t size = 2ull << 30;
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size) - 4), 0);
    ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(size) - 4), 4);
    ::close(fd);
  }
  const long before = rss_kb();
  // discard lets the client count body_bytes without keeping them, so the RSS difference is the
  // server's growth in this shared process; the limit is 64 MiB in kB.
  auto whole = http_exchange(o.port(), http_request("GET", o.file_url(big), o.port(), o.token()),
                             false, /*discard=*/true);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body_bytes, size);
  EXPECT_LT(rss_kb() - before, 64 * 1024) << "kB grown while serving 2 GB";

  // A player that stops reading half-way (seeking elsewhere) ends only its own answer.
  std::uint64_t got = 0;
  // Stops reading after 8 MiB; the range request after it shows the server still answers.
  http_stream(o.port(), http_request("GET", o.file_url(big), o.port(), o.token()),
              [&](std::string_view d) { return (got += d.size()) < (8u << 20); });
  auto end = o.get(o.file_url(big), "Range: bytes=-4\r\n");
  EXPECT_EQ(end.status, 206);
  EXPECT_EQ(end.body, "tail");
}

TEST(Assets, TheEmbeddedTableIsDecompressedOnRequest) {
  const std::string html = "<!doctype html><p>澄岚剪辑</p>";
  std::string packed(BrotliEncoderMaxCompressedSize(html.size()), '\0');
  std::size_t n = packed.size();
  // Quality 5 and window 22 in text mode; n becomes the compressed size.
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, html.size(),
                                    reinterpret_cast<const uint8_t*>(html.data()), &n,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  // Each entry holds its path, the compressed bytes, their length and the original size.
  const kv::http::EmbeddedFile files[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(packed.data()), n, html.size()}};
  auto assets = kv::http::embedded_assets({files, 1});
  // The root serves /index.html; a path with no entry yields an empty answer.
  auto page = assets("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, html);
  EXPECT_EQ(page->type, "text/html; charset=utf-8");
  EXPECT_FALSE(assets("/assets/index.js"));
}

TEST(Executors, SyncJobsRunOneAtATimeInOrderWhileAsyncJobsOverlap) {
  // Eight jobs of 2 ms each: the peak of running must stay 1 and order must match the posting
  // order.
  kv::SerialExecutor serial;
  std::vector<int> order;
  std::atomic<int> running{0}, most{0};
  for (int i = 0; i < 8; ++i) {
    serial.post([&, i] {
      most = std::max(most.load(), ++running);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // order is pushed without a lock, which holds only while the serial executor runs one job at
      // a time.
      order.push_back(i);
      --running;
    });
  }
  // Posting an empty job and waiting for it returns once every job posted before it has run.
  kv::run_and_wait(serial, [] {});
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  // Two async jobs that each wait for the other finish only if they run side by side.
  kv::WorkerPool pool;
  std::promise<void> a_started, b_started;
  auto a_seen = a_started.get_future().share();
  auto b_seen = b_started.get_future().share();
  std::atomic<int> done{0};
  // Each job sets its own promise and then waits up to five seconds for the other's; done reaches
  // 2 only if both ran at once.
  pool.post([&] {
    a_started.set_value();
    if (b_seen.wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++done;
  });
  pool.post([&] {
    b_started.set_value();
    if (a_seen.wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++done;
  });
  // Polls up to 500 times 10 ms, long enough for both five-second waits.
  for (int i = 0; i < 500 && done < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done.load(), 2);
}
