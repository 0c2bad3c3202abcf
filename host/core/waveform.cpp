/*
 * Turns FFmpeg's mono 8000 Hz 16-bit output into one peak byte per 80 samples, and writes those
 * bytes to a file for the waveform command. decode_mono8k runs ffmpeg as a child and streams its
 * standard output to a callback while it collects standard error as a log. waveform_single feeds
 * that output to a WaveformPoints, which joins samples split across chunks, keeps a running peak
 * and count, and flushes the partial last window in finish.
 */
#include "waveform.hpp"

#include <cstdint>
#include <filesystem>

#include "fsops.hpp"
#include "media_process.hpp"
#include "media_tools.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

constexpr std::size_t kReadSize = 65536;

}  // namespace

void WaveformPoints::feed(std::string_view bytes) {
  each_sample(bytes, carry_, [this](int s) { add(s); });
}

void WaveformPoints::add(int value) {
  // The magnitude is taken as an int, so -32768 does not overflow the way negating an int16 would.
  const int magnitude = value < 0 ? -value : value;  // -32768 counts as 32768
  if (magnitude > peak_) peak_ = magnitude;
  if (++count_ == kSamplesPerPoint) {
    // The peak maps onto 0…255 by truncation: 32768 gives 255, 16384 gives 127, and anything below
    // 129 gives 0.
    points_.push_back(static_cast<char>(peak_ * 255 / 32768));
    peak_ = 0;
    count_ = 0;
  }
}

std::string WaveformPoints::finish() {
  // A trailing window of fewer than 80 samples still yields a point; with nothing pending, empty
  // input yields an empty string.
  if (count_ > 0) points_.push_back(static_cast<char>(peak_ * 255 / 32768));
  peak_ = count_ = 0;
  carry_ = -1;
  return std::move(points_);
}

std::optional<Answer> decode_mono8k(const std::string& path, const std::vector<std::string>& range,
                                    const std::function<void(std::string_view)>& on_bytes) {
  // The range arguments go before "-i" so that "-ss" seeks in the input; "-" sends the raw samples
  // to standard output.
  std::vector<std::string> args{"-v", "error"};
  args.insert(args.end(), range.begin(), range.end());
  args.insert(args.end(), {"-i", tool_path_arg(path), "-vn", "-ac", "1", "-ar", "8000", "-f",
                           "s16le", "-flush_packets", "0", "-"});
  int start_error = 0;
  auto child = Child::start(locate_tool("ffmpeg"), args, Sink::Pipe, Sink::Pipe, start_error);
  if (!child) return Answer::fail("启动 ffmpeg 失败: " + os_error_text(start_error));

  std::string log;
  // Both streams are read as they come: a damaged file can make FFmpeg write more errors than a
  // pipe holds, and it would stall waiting for a reader that only comes after it exits.
  const auto read_error = drain(
      *child, on_bytes, [&](std::string_view c) { log.append(c); }, kReadSize);
  if (read_error) return Answer::fail(os_error_text(read_error.value()));
  int code = -1;
  if (auto ec = child->wait(code)) return Answer::fail(os_error_text(ec.value()));
  // The log is included only when it is valid UTF-8.
  if (code != 0) return Answer::fail("算波形失败: " + (utf8_valid(log) ? log : std::string()));
  // No answer means success: the caller's callback has received every sample byte.
  return std::nullopt;
}

WaveformResult waveform_single(const std::string& path) {
  WaveformPoints points;
  if (auto failure = decode_mono8k(path, {}, [&](std::string_view c) { points.feed(c); }))
    return {{}, std::move(failure)};
  return {points.finish(), std::nullopt};
}

namespace cmd {

Answer waveform(const std::string& path, const std::string& out) {
  WaveformResult result = waveform_points(path);
  if (result.failure) return std::move(*result.failure);

  std::error_code ec;
  const auto target = to_path(out, ec);
  if (!target) return Answer::fail(out + ": " + error_text(ec));
  // Directories are created only when the output names a parent; a bare file name is written to
  // the working directory.
  if (target->has_parent_path()) {
    fs::create_directories(target->parent_path(), ec);
    if (ec) return Answer::fail(error_text(ec));
  }
  if (auto err = write_all(*target, result.points))
    return Answer::fail(out + ": " + error_text(err));
  return Answer::ok();
}

}  // namespace cmd
}  // namespace kv
