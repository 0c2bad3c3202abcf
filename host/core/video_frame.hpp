// One picture of a video, decoded by FFmpeg's libraries in this process: the frame the page's
// stage shows at a time, for the cover. The file stays open between calls (reader_cache.hpp), so
// moving the cover's time on decodes only the frames in between.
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

// The same frame from FFmpeg's command line, one process per call: where the libraries cannot be
// loaded.
Answer video_frame_by_ffmpeg(const std::string& path, double time, std::int32_t width,
                             std::int32_t height);

}  // namespace cmd

// What the in-process readers have done since the process started (files opened, seeks, frames
// decoded), for the tests of their cache.
struct VideoReaderCounts {
  std::uint64_t opens = 0, seeks = 0, frames = 0;
};
VideoReaderCounts video_reader_counts();

}  // namespace kv
