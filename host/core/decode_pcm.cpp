#include "decode_pcm.hpp"

#include <algorithm>
#include <charconv>

#include "media_process.hpp"
#include "media_tools.hpp"
#include "textutil.hpp"

namespace kv {

std::string six_decimals(double seconds) {
  char buf[400];  // room for the widest double in fixed notation
  const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

namespace cmd {

namespace {

// 48 kHz, two channels of 4-byte floats. The reservation is capped: the duration comes from the
// page and a file may be far shorter than asked for.
std::size_t expected_pcm_bytes(double duration) {
  constexpr double kBytesPerSecond = 48000.0 * 2 * 4;
  constexpr double kCap = 64.0 * 1024 * 1024;
  if (!(duration > 0)) return 0;
  return static_cast<std::size_t>(std::min(duration * kBytesPerSecond + 4096, kCap));
}

}  // namespace

Answer decode_pcm(const std::string& path, double start, double duration) {
  // The seek stands before the input, so FFmpeg seeks in the file instead of decoding up to it.
  Finished f =
      run_to_end(locate_tool("ffmpeg"),
                 {"-v", "error", "-ss", six_decimals(start), "-t", six_decimals(duration), "-i",
                  tool_path_arg(path), "-vn", "-ac", "2", "-ar", "48000", "-f", "f32le", "-"},
                 Sink::Pipe, Sink::Pipe, expected_pcm_bytes(duration));
  if (f.start_error) return Answer::fail("启动 ffmpeg 失败: " + os_error_text(f.start_error));
  if (f.error) return Answer::fail(os_error_text(f.error.value()));
  if (f.code != 0) return Answer::fail("解码失败: " + utf8_lossy(f.err));
  return Answer::binary(std::move(f.out));
}

}  // namespace cmd
}  // namespace kv
