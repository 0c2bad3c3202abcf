// One picture of a video, decoded by FFmpeg: the frame the page's stage shows at a time, for the
// cover. Decoding natively from the key frame before it is many times quicker than seeking a
// media element there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge.hpp"

namespace kv {

// The last whole picture of a stream of PAM pictures (FFmpeg's "pam" images one after another),
// kept in bounded memory however many arrive.
class LastPicture {
 public:
  void feed(std::string_view chunk);
  // True when the stream held something other than PAM pictures.
  bool bad() const { return bad_; }
  // The last whole picture; empty when none arrived.
  std::string take() { return std::move(last_); }

 private:
  std::string last_, cur_;
  std::size_t len_ = 0;  // of the picture `cur_` starts with, once its header is in
  bool bad_ = false;
};

// The length of the PAM picture `buf` starts with, header included; 0 while its header is
// incomplete, and `bad` set when it is not one.
std::size_t pam_length(std::string_view buf, bool& bad);

namespace cmd {

// The frame on show at `time` seconds (the last one that starts at or before it; past the end,
// the last frame; before the first, the first), turned as the file says, as a PAM picture of
// 8-bit RGBA: width × height when both are given (> 0), otherwise the size it is shown at.
Answer video_frame(const std::string& path, double time, std::int32_t width, std::int32_t height);

}  // namespace cmd
}  // namespace kv
