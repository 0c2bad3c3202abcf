// A stretch of a media file's sound as the playback engine schedules it: interleaved stereo
// 32-bit float at 48 000 Hz, no header.
#pragma once

#include <string>

#include "bridge.hpp"

namespace kv {

// Seconds with exactly six decimals ("9.500000"), whatever the process locale.
std::string six_decimals(double seconds);

namespace cmd {
Answer decode_pcm(const std::string& path, double start, double duration);
}

}  // namespace kv
