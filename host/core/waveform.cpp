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

int le16(unsigned lo, unsigned hi) {
  return static_cast<std::int16_t>(lo | (hi << 8));
}

}  // namespace

void WaveformPoints::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  if (n == 0) return;
  if (carry_ >= 0) {
    sample(le16(static_cast<unsigned>(carry_), p[0]));
    carry_ = -1;
    ++p;
    --n;
  }
  for (; n >= 2; p += 2, n -= 2) sample(le16(p[0], p[1]));
  if (n == 1) carry_ = p[0];
}

void WaveformPoints::sample(int value) {
  const int magnitude = value < 0 ? -value : value;  // -32768 counts as 32768
  if (magnitude > peak_) peak_ = magnitude;
  if (++count_ == kSamplesPerPoint) {
    points_.push_back(static_cast<char>(peak_ * 255 / 32768));
    peak_ = 0;
    count_ = 0;
  }
}

std::string WaveformPoints::finish() {
  if (count_ > 0) points_.push_back(static_cast<char>(peak_ * 255 / 32768));
  peak_ = count_ = 0;
  carry_ = -1;
  return std::move(points_);
}

namespace cmd {

Answer waveform(const std::string& path, const std::string& out) {
  int start_error = 0;
  auto child = Child::start(locate_tool("ffmpeg"),
                            {"-v", "error", "-i", tool_path_arg(path), "-vn", "-ac", "1", "-ar",
                             "8000", "-f", "s16le", "-flush_packets", "0", "-"},
                            Sink::Pipe, Sink::Pipe, start_error);
  if (!child) return Answer::fail("启动 ffmpeg 失败: " + os_error_text(start_error));

  WaveformPoints points;
  std::string log;
  // Both streams are read as they come: a damaged file can make FFmpeg write more errors than a
  // pipe holds, and it would stall waiting for a reader that only comes after it exits.
  const auto read_error = drain(
      *child, [&](std::string_view c) { points.feed(c); },
      [&](std::string_view c) { log.append(c); }, kReadSize);
  if (read_error) return Answer::fail(os_error_text(read_error.value()));
  int code = -1;
  if (auto ec = child->wait(code)) return Answer::fail(os_error_text(ec.value()));
  if (code != 0) return Answer::fail("算波形失败: " + (utf8_valid(log) ? log : std::string()));

  std::error_code ec;
  const auto target = to_path(out, ec);
  if (!target) return Answer::fail(out + ": " + error_text(ec));
  if (target->has_parent_path()) {
    fs::create_directories(target->parent_path(), ec);
    if (ec) return Answer::fail(error_text(ec));
  }
  if (auto err = write_all(*target, points.finish()))
    return Answer::fail(out + ": " + error_text(err));
  return Answer::ok();
}

}  // namespace cmd
}  // namespace kv
