// The waveform file: one unsigned byte per 10 ms of sound (80 samples of mono 8000 Hz), the
// peak of those samples scaled to 0…255. No header; the format is fixed.
#pragma once

#include <string>
#include <string_view>

#include "bridge.hpp"

namespace kv {

// Builds the points from a stream of 16-bit little-endian samples cut anywhere, even inside a
// sample. Keeps only the points.
class WaveformPoints {
 public:
  static constexpr int kSamplesPerPoint = 80;
  void feed(std::string_view bytes);
  // The points, the last one over fewer samples when the sound ends mid-window. A single odd
  // trailing byte is not a sample and is dropped.
  std::string finish();

 private:
  void sample(int value);
  std::string points_;
  int peak_ = 0;
  int count_ = 0;
  int carry_ = -1;  // the low byte of a sample cut by a chunk boundary, or -1
};

namespace cmd {
Answer waveform(const std::string& path, const std::string& out);
}

}  // namespace kv
