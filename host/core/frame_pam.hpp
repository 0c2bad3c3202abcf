// A decoded video frame as the cover takes it: turned upright, scaled and converted to 8-bit RGBA
// as FFmpeg's command line does it (its `transpose`/`hflip`/`vflip` filters, then `scale`), in a
// PAM picture.
#pragma once

#include <cstdint>
#include <string>

#include "video_reader.hpp"

namespace kv {

// width × height when both are > 0, else the turned frame's own size. Empty with `error` set
// when the frame cannot be converted.
std::string frame_pam(const AvApi& av, const AVFrame& frame, Turn turn, std::int32_t width,
                      std::int32_t height, std::string& error);

// The same frame scaled to width × height as 8-bit RGB, written straight into rows of `stride`
// bytes from `dst` (a part of a larger picture). False when it cannot be converted.
bool frame_rgb_into(const AvApi& av, const AVFrame& frame, Turn turn, int width, int height,
                    std::uint8_t* dst, int stride);

}  // namespace kv
