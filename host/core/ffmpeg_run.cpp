#include "ffmpeg_run.hpp"

#include <atomic>
#include <charconv>
#include <cmath>

#include "media_process.hpp"
#include "media_tools.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

constexpr std::size_t kProgressReadSize = 8192;
// A progress line is a few dozen bytes; anything this long is not one and is not kept.
constexpr std::size_t kLongestProgressLine = 65536;

std::string_view trim_spaces(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// A decimal floating-point number and nothing else; independent of the process locale.
bool parse_number(std::string_view s, double& out) {
  // from_chars takes no "+" sign, which a decimal number may carry.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return false;
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

std::atomic<std::uint64_t> cancel_epoch{0};

}  // namespace

std::uint64_t ffmpeg_cancel_epoch() {
  return cancel_epoch.load();
}

void StderrTail::feed(std::string_view chunk) {
  text_.append(chunk);
  if (text_.size() >= trim_at_) trim();
}

void StderrTail::trim() {
  // Everything before the (kLines + 1)-th line feed from the end can no longer be in the tail,
  // whether or not the stream ends with a line feed.
  std::size_t cut = text_.size();
  for (std::size_t found = 0; found <= kLines; ++found) {
    cut = cut == 0 ? std::string::npos : text_.rfind('\n', cut - 1);
    if (cut == std::string::npos) break;
  }
  if (cut != std::string::npos) {
    // The dropped part ends with a line feed, a character boundary: checking it alone is exact.
    valid_ = valid_ && utf8_valid(std::string_view(text_).substr(0, cut + 1));
    text_.erase(0, cut + 1);
  }
  trim_at_ = std::max<std::size_t>(trim_at_, 2 * text_.size());
}

std::string StderrTail::finish() {
  if (!valid_ || !utf8_valid(text_)) return {};
  return last_lines(text_, kLines);
}

std::string last_lines(std::string_view text, std::size_t n) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return {};
  // Walk back over n line feeds; the tail starts after the last one passed.
  std::size_t start = 0;
  std::size_t pos = text.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto lf = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
    if (lf == std::string_view::npos) {
      start = 0;
      break;
    }
    start = lf + 1;
    pos = lf;
  }
  std::string out;
  out.reserve(text.size() - start);
  std::string_view rest = text.substr(start);
  while (true) {
    const auto lf = rest.find('\n');
    std::string_view piece = rest.substr(0, lf);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.append(piece);
    if (lf == std::string_view::npos) break;
    out.push_back('\n');
    rest.remove_prefix(lf + 1);
  }
  return out;
}

void ProgressLines::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const auto lf = chunk.find('\n');
    const std::string_view part = chunk.substr(0, lf);
    if (!overlong_) {
      partial_.append(part);
      if (partial_.size() > kLongestProgressLine) {
        overlong_ = true;
        partial_.clear();
      }
    }
    if (lf == std::string_view::npos) return;
    if (!overlong_) line(partial_);
    partial_.clear();
    overlong_ = false;
    chunk.remove_prefix(lf + 1);
  }
}

void ProgressLines::finish() {
  if (!overlong_ && !partial_.empty()) line(partial_);
  partial_.clear();
}

void ProgressLines::line(std::string_view l) {
  if (stopped_) return;
  // Past a line that is not text, the stream is not a progress report any more.
  if (!utf8_valid(l)) {
    stopped_ = true;
    return;
  }
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  constexpr std::string_view key = "out_time_us=";
  if (!l.starts_with(key)) return;
  double us = 0;
  if (parse_number(trim_spaces(l.substr(key.size())), us)) on_(us / 1000000.0);
}

namespace cmd {

Answer run_ffmpeg(const std::vector<std::string>& args, Context& ctx) {
  int start_error = 0;
  auto child = Child::start(locate_tool("ffmpeg"), args, Sink::Pipe, Sink::Pipe, start_error);
  if (!child) return Answer::fail("启动 ffmpeg 失败: " + os_error_text(start_error));
  CancellableRun entry(child->pid());

  ProgressLines progress([&ctx](double seconds) {
    if (!ctx.emit) return;
    try {
      ctx.emit("ffmpeg-progress", seconds);
    } catch (...) {
      // The page may have gone; the run goes on without it.
    }
  });
  StderrTail tail;
  // A read error only ends the reading early; the exit code and the log so far still answer.
  drain(
      *child, [&](std::string_view c) { progress.feed(c); },
      [&](std::string_view c) { tail.feed(c); }, kProgressReadSize);
  progress.finish();

  if (auto ec = child->wait_exited()) return Answer::fail(os_error_text(ec.value()));
  entry.release();
  int code = -1;
  if (auto ec = child->reap(code)) return Answer::fail(os_error_text(ec.value()));
  Json result = Json::object();
  result["code"] = code;
  result["stderr_tail"] = tail.finish();
  return Answer::ok(std::move(result));
}

Answer cancel_ffmpeg() {
  ++cancel_epoch;
  kill_cancellable_runs();
  return Answer::ok();
}

}  // namespace cmd
}  // namespace kv
