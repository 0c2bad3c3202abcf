// Running FFmpeg for the page: progress, the end of the log, exit codes, cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "ffmpeg_run.hpp"
#include "media_process.hpp"
#include "media_support.hpp"
#include "sandbox.hpp"

using namespace kvtest;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Strings = std::vector<std::string>;

namespace {

std::string numbered(int from, int to, const char* eol) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + eol;
  return s;
}

// An endless, real-time encode that costs almost nothing: only a cancel ends it.
kv::Json endless_run() {
  // -re paces reading at real time and anullsrc never ends, so the run lasts until cancelled;
  // progress goes to pipe:1 so that the host emits progress events.
  return {{"args", Strings{"-re", "-f", "lavfi", "-i", "anullsrc", "-progress", "pipe:1",
                           "-nostats", "-f", "null", "-"}}};
}

bool eventually(const std::function<bool()>& done) {
  // Polls up to 500 times at 10 ms, about 5 s, then answers the last check, so a slow start fails
  // the test instead of hanging it.
  for (int i = 0; i < 500 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace

TEST(LogTail, KeepsTheLastThirtyLinesAsWritten) {
  struct Case {
    std::string text, tail;
  } cases[] = {
      {"", ""},
      {"\n", ""},
      {"one", "one"},
      {"one\n", "one"},
      {"one\r\ntwo\r\n", "one\ntwo"},
      {"a\n\nb\n", "a\n\nb"},
      {"no end\r", "no end"},
      {"cr inside\rstays\n", "cr inside\rstays"},
      {numbered(1, 30, "\n"), numbered(1, 29, "\n") + "line 30"},
      {numbered(1, 100, "\r\n"), numbered(71, 99, "\n") + "line 100"},
      {numbered(1, 100, "\n") + "partial", numbered(72, 100, "\n") + "partial"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::last_lines(c.text, 30), c.tail) << c.text;
}

TEST(LogTail, BoundsMemoryButKeepsTheSameTailAndRejectsNonUtf8) {
  const std::string long_log = numbered(1, 200000, "\r\n");
  kv::StderrTail streamed;
  // 4093-byte chunks cut lines and \r\n pairs at arbitrary points, yet the streamed tail must
  // equal last_lines on the whole 200000-line log.
  for (std::size_t i = 0; i < long_log.size(); i += 4093)
    streamed.feed(std::string_view(long_log).substr(i, 4093));
  EXPECT_EQ(streamed.finish(), kv::last_lines(long_log, 30));

  // Bad bytes early in a long log still empty the tail, even after that part was dropped.
  kv::StderrTail bad;
  // The invalid bytes are in the first line, long dropped from the held text by the time finish
  // runs.
  bad.feed("\xff\xfe broken\n");
  bad.feed(long_log);
  EXPECT_EQ(bad.finish(), "");
}

// A stream whose last line feed is the byte at which the held text is cut: the cut must keep
// every one of the thirty lines, not only the lines before that final feed.
TEST(LogTail, AStreamEndingOnALineFeedWhereItIsCutKeepsThirtyLines) {
  // kFirstTrim is the size at which StderrTail first cuts its held text; sizes one below, at and
  // one above it are tried.
  constexpr std::size_t at = kv::StderrTail::kFirstTrim;
  for (const std::size_t size : {at - 1, at, at + 1}) {
    std::string log = numbered(1, 40000, "\n");
    ASSERT_GT(log.size(), size);
    // After the resize and push_back, the log is exactly size bytes and its final line feed is the
    // byte at position size.
    log.resize(size - 1);
    log.back() = 'x';  // the last line, possibly cut mid-number, stays a line of its own
    log.push_back('\n');
    // A chunk of size bytes delivers the whole log in one feed, while 4096 splits it.
    for (std::size_t chunk : {size, std::size_t{4096}}) {
      kv::StderrTail tail;
      for (std::size_t i = 0; i < log.size(); i += chunk)
        tail.feed(std::string_view(log).substr(i, chunk));
      const std::string got = tail.finish();
      EXPECT_EQ(got, kv::last_lines(log, 30)) << size << " in chunks of " << chunk;
      // Thirty lines joined by line feeds, with none after the last, hold 29 line feeds.
      EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 29) << size;
    }
  }
}

TEST(ProgressLines, ReportsSecondsFromOutTimeLinesSplitAnywhere) {
  // Only out_time_us lines count: N/A is skipped, out_time_ms ignored, spaces around the number
  // and a \r before the line feed allowed, and the last line without a line feed is reported by
  // finish; 1500000 microseconds give 1.5.
  const std::string report =
      "frame=1\nout_time_us=N/A\nout_time_us=1500000\r\nout_time_ms=9\nout_time_us= 2500000 \n"
      "progress=continue\nout_time_us=3000000";
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, report.size()}) {
    std::vector<double> seconds;
    kv::ProgressLines lines([&](double s) { seconds.push_back(s); });
    for (std::size_t i = 0; i < report.size(); i += step)
      lines.feed(std::string_view(report).substr(i, step));
    lines.finish();
    EXPECT_EQ(seconds, (std::vector<double>{1.5, 2.5, 3.0})) << "step " << step;
  }
}

TEST(ProgressLines, StopsAtALineThatIsNotText) {
  std::vector<double> seconds;
  kv::ProgressLines lines([&](double s) { seconds.push_back(s); });
  // Once a line is not valid text, later lines are ignored even when well formed.
  lines.feed("out_time_us=1000000\n\xff\xff\nout_time_us=2000000\n");
  lines.finish();
  EXPECT_EQ(seconds, std::vector<double>{1.0});
}

TEST(RunFfmpeg, EmitsRisingProgressWhenAskedAndAnswersCodeAndTail) {
  Sandbox sb;
  EventLog log;
  kv::Answer a =
      log.call("run_ffmpeg",
               {{"args", Strings{"-re", "-f", "lavfi", "-i", "sine=d=1", "-stats_period", "0.1",
                                 "-progress", "pipe:1", "-nostats", "-f", "null", "-"}}});
  ASSERT_FALSE(a.failed()) << a.error();
  EXPECT_EQ(a.value["code"], 0);
  EXPECT_TRUE(a.value["stderr_tail"].is_string());
  const auto seconds = log.events("ffmpeg-progress");
  ASSERT_GE(seconds.size(), 3u);
  for (std::size_t i = 1; i < seconds.size(); ++i)
    EXPECT_GE(seconds[i].get<double>(), seconds[i - 1].get<double>());
  // The first report must come before the end, and the last must reach the end within 0.05 s.
  EXPECT_LT(seconds.front().get<double>(), 0.9);
  EXPECT_NEAR(seconds.back().get<double>(), 1.0, 0.05);
}

TEST(RunFfmpeg, EmitsNothingWithoutProgressAndReportsFailureAsData) {
  Sandbox sb;
  EventLog log;
  kv::Answer ok = log.call(
      "run_ffmpeg", {{"args", Strings{"-f", "lavfi", "-i", "sine=d=0.5", "-f", "null", "-"}}});
  ASSERT_FALSE(ok.failed()) << ok.error();
  EXPECT_EQ(ok.value["code"], 0);
  EXPECT_THAT(ok.value["stderr_tail"].get<std::string>(), HasSubstr("Output #0"));

  const std::string missing = (sb.dir() / "missing.wav").string();
  kv::Answer bad =
      log.call("run_ffmpeg", {{"args", Strings{"-v", "error", "-i", missing, "-f", "null", "-"}}});
  ASSERT_FALSE(bad.failed()) << bad.error();
  EXPECT_NE(bad.value["code"], 0);
  // With -v error the tail holds only FFmpeg's one error line, without a trailing line feed.
  EXPECT_EQ(bad.value["stderr_tail"], missing + ": No such file or directory");
  EXPECT_TRUE(log.events("ffmpeg-progress").empty());
}

TEST(RunFfmpeg, AHundredLineLogGivesTheLastThirtyWithoutCarriageReturns) {
  Sandbox sb;
  const fs::path host = copy_executable(KV_APP_PATH, sb.dir() / "app");
  // The fake sits beside the host copy, so it is started instead of any ffmpeg on the search path.
  write_fake_ffmpeg(host.parent_path());
  Ran r = run(host, {"--call", "run_ffmpeg", R"({"args":["lines"]})"});
  ASSERT_EQ(r.code, 0) << r.err;
  const kv::Json answer = kv::Json::parse(r.out);
  // The fake's exit code comes back as data, and the tail is its last 30 lines with carriage
  // returns removed.
  EXPECT_EQ(answer["code"], 3);
  EXPECT_EQ(answer["stderr_tail"], numbered(71, 99, "\n") + "line 100");
}

TEST(RunFfmpeg, CancelEndsARunPromptlyWithTheLogSoFar) {
  Sandbox sb;
  EventLog log;
  auto run = std::async(std::launch::async, [&] { return log.call("run_ffmpeg", endless_run()); });
  // Waits for a progress event, so FFmpeg is surely running before the cancel.
  ASSERT_TRUE(eventually([&] { return !log.events("ffmpeg-progress").empty(); }));
  // The running call stays registered as cancellable while it runs.
  EXPECT_EQ(kv::cancellable_run_count(), 1u);

  kv::Answer c = log.call("cancel_ffmpeg", kv::Json::object());
  ASSERT_FALSE(c.failed());
  EXPECT_TRUE(c.value.is_null());
  // A cancelled run must end within 10 s and return normally, with a non-zero code and the log so
  // far, which names anullsrc.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  kv::Answer a = run.get();
  ASSERT_FALSE(a.failed()) << a.error();
  EXPECT_NE(a.value["code"], 0);
  EXPECT_THAT(a.value["stderr_tail"].get<std::string>(), HasSubstr("anullsrc"));
  // A run that has ended is no longer registered.
  EXPECT_EQ(kv::cancellable_run_count(), 0u);
}

TEST(RunFfmpeg, OneCancelEndsEveryRunAndNothingRunningIsFine) {
  Sandbox sb;
  EventLog log;
  // Cancelling with nothing running answers null.
  EXPECT_TRUE(log.call("cancel_ffmpeg", kv::Json::object()).value.is_null());
  auto first =
      std::async(std::launch::async, [&] { return log.call("run_ffmpeg", endless_run()); });
  auto second =
      std::async(std::launch::async, [&] { return log.call("run_ffmpeg", endless_run()); });
  // Both runs must be registered before the cancel, or one could start after it and never end.
  ASSERT_TRUE(eventually([] { return kv::cancellable_run_count() == 2; }));
  log.call("cancel_ffmpeg", kv::Json::object());
  for (auto* f : {&first, &second}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(f->get().value["code"], 0);
  }
}

TEST(RunFfmpeg, AMissingFfmpegFailsToStartWithTheSystemReason) {
  Sandbox sb;
  const fs::path host = copy_executable(KV_APP_PATH, sb.dir() / "app");
  const std::string wav = (sb.dir() / "a.wav").string();
  const std::string nowhere = "PATH=" + (sb.dir() / "empty").string();
  const std::pair<std::string, kv::Json> calls[] = {
      {"run_ffmpeg", kv::Json{{"args", Strings{"-version"}}}},
      {"waveform", kv::Json{{"path", wav}, {"out", wav + ".bin"}}},
      {"decode_pcm", kv::Json{{"path", wav}, {"start", 0}, {"duration", 1}}},
  };
  for (const auto& [name, args] : calls) {
    // PATH holds only an empty folder and nothing sits beside the host, so starting ffmpeg fails.
    Ran r = run(host, {"--call", name, args.dump()}, {nowhere});
    EXPECT_EQ(r.code, 1) << name;
    // For each of the three commands that start FFmpeg, a failed start is an error on standard
    // error with exit code 1, unlike a run that starts and then fails.
    EXPECT_EQ(r.err, "启动 ffmpeg 失败: No such file or directory (os error 2)\n") << name;
  }
}

TEST(RunFfmpeg, PassesEveryArgumentAsOneWhateverItHolds) {
  Sandbox sb;
  // The name holds an apostrophe, double quotes, spaces, Chinese characters and " -x"; it must
  // reach FFmpeg as one argument naming the output file.
  const fs::path out = sb.dir() / "it's \"quoted\" 中文 -x.wav";
  kv::Answer a = kvtest::call(
      "run_ffmpeg",
      {{"args", Strings{"-v", "error", "-f", "lavfi", "-i", "sine=d=0.1", "-y", out.string()}}});
  ASSERT_FALSE(a.failed()) << a.error();
  EXPECT_EQ(a.value["code"], 0) << a.value["stderr_tail"];
  EXPECT_TRUE(fs::exists(out));
}
