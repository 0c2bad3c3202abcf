// Running FFmpeg with the page's own argument list: progress events while it runs, the exit
// code and the end of its log as the answer, and cancellation of every run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.hpp"

namespace kv {

// Collects an error stream and yields its last lines. Only the part that can still hold the last
// lines is kept, so a chatty run costs bounded memory.
class StderrTail {
 public:
  static constexpr std::size_t kLines = 30;
  // Held text is first cut down to the tail once it reaches this many bytes.
  static constexpr std::size_t kFirstTrim = 1 << 18;
  void feed(std::string_view chunk);
  // The last lines joined by "\n": lines end at "\n", a "\r" ending a line is dropped, a final
  // "\n" starts no empty line. An error stream that is not UTF-8 gives "".
  std::string finish();

 private:
  void trim();
  std::string text_;
  std::size_t trim_at_ = kFirstTrim;
  bool valid_ = true;
};

// The last `n` lines of `text` in the sense of StderrTail::finish.
std::string last_lines(std::string_view text, std::size_t n);

// Turns FFmpeg's "-progress" report into seconds of output written, one call per
// "out_time_us=" line whose value is a number.
class ProgressLines {
 public:
  explicit ProgressLines(std::function<void(double)> on_seconds) : on_(std::move(on_seconds)) {}
  void feed(std::string_view chunk);
  void finish();

 private:
  void line(std::string_view l);
  std::function<void(double)> on_;
  std::string partial_;
  bool overlong_ = false;
  bool stopped_ = false;
};

// Counts the cancellations of FFmpeg's runs: what waits on a run can tell that it was cancelled
// since it began.
std::uint64_t ffmpeg_cancel_epoch();

namespace cmd {

Answer run_ffmpeg(const std::vector<std::string>& args, Context& ctx);
Answer cancel_ffmpeg();

}  // namespace cmd
}  // namespace kv
