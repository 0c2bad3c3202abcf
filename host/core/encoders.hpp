// Which encoders the export names: read FFmpeg's encoder list once per run of the application,
// try every listed hardware encoder on a tiny clip, and keep the answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge.hpp"

namespace kv {

struct EncoderSet {
  std::string h264, h264_hw, hevc, aac;
  Json to_json() const;
};

// True when `name` stands in the listing as a whole word between white space (Unicode white
// space included), not merely inside a longer name.
bool encoder_listed(std::string_view listing, std::string_view name);

// Tries the listed hardware encoders it is given; answers, for each, whether it works.
using EncoderTrials =
    std::function<std::unordered_map<std::string, bool>(const std::vector<std::string>&)>;

// The choice given FFmpeg's listing and the trials of every listed hardware candidate.
EncoderSet choose_encoders(std::string_view listing, const EncoderTrials& works);

// Detects once per process and keeps the answer; a caller that arrives during the detection
// waits for it. Thread-safe.
const EncoderSet& encoder_set();

// Starts the detection on a background thread so that the first export rarely waits for it.
// Meant for the window's setup step; calling it again does nothing.
void start_encoder_warmup();

namespace cmd {
Answer encoders();
}

}  // namespace kv
