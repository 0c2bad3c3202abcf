// cover.png as the host writes it: 8-bit RGB (a cover is opaque), every row filtered against the
// one above it ("Up", the cheapest filter that still follows a photo's gradients), deflated by
// libdeflate at its quickest level. On video frames the files come out as large as WebKitGTK's
// own (bench/window-cover.sh prints cover.png's size), in a fraction of its time.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// The PNG file of `height` rows of `width` RGB pixels, rows `width * 3` bytes apart.
std::string encode_png_rgb(const std::uint8_t* rgb, int width, int height);

}  // namespace kv
