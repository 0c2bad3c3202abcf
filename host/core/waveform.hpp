// The waveform file: one unsigned byte per 10 ms of sound (80 samples of mono 8000 Hz), the
// peak of those samples scaled to 0…255. No header; the format is fixed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.hpp"

namespace kv {

// Calls f(sample) for each 16-bit little-endian sample of a stream cut anywhere, even inside a
// sample: `carry` keeps the low byte of a sample cut at the end of one chunk (-1: none).
template <class F>
void each_sample(std::string_view bytes, int& carry, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  auto le16 = [](unsigned lo, unsigned hi) { return static_cast<std::int16_t>(lo | (hi << 8)); };
  if (n == 0) return;
  if (carry >= 0) {
    f(le16(static_cast<unsigned>(carry), p[0]));
    carry = -1;
    ++p;
    --n;
  }
  for (; n >= 2; p += 2, n -= 2) f(le16(p[0], p[1]));
  if (n == 1) carry = p[0];
}

// Builds the points from a stream of 16-bit little-endian samples cut anywhere, even inside a
// sample. Keeps only the points.
class WaveformPoints {
 public:
  static constexpr int kSamplesPerPoint = 80;
  void feed(std::string_view bytes);
  // The points, the last one over fewer samples when the sound ends mid-window. A single odd
  // trailing byte is not a sample and is dropped.
  std::string finish();
  void add(int sample);

 private:
  std::string points_;
  int peak_ = 0;
  int count_ = 0;
  int carry_ = -1;  // the low byte of a sample cut by a chunk boundary, or -1
};

// How a long file is cut into segments decoded side by side. Fewer than two segments is one plain
// decode of the whole file.
struct WaveformSplit {
  unsigned max_segments = 0;   // decoders at once; 0: one per processor this process may run on
  double segment_seconds = 0;  // 0: the sound shared evenly among the decoders
  double min_seconds = 60;     // the shortest even share worth its own decoder
};

struct WaveformResult {
  std::string points;
  std::optional<Answer> failure;  // set when there are no points
  unsigned segments = 1;          // decoders whose points were used
};

// The points of the sound of `path`: the same bytes whether decoded in one piece or in segments.
WaveformResult waveform_points(const std::string& path, const WaveformSplit& split = {});
// One decode of the whole file.
WaveformResult waveform_single(const std::string& path);
// Runs FFmpeg's decode of `path` to mono 16-bit 8000 Hz, with `range` ("-ss", "-t" and their
// values) before the input, handing the sample bytes to `on_bytes` as they come.
std::optional<Answer> decode_mono8k(const std::string& path, const std::vector<std::string>& range,
                                    const std::function<void(std::string_view)>& on_bytes);

namespace cmd {
Answer waveform(const std::string& path, const std::string& out);
}

}  // namespace kv
