// A frame cover composed and encoded here, where its video frame is decoded: the page sends only
// the transparent picture of the titles (a band of the frame), not the frame's pixels both ways,
// and the PNG is encoded natively rather than by the webview (bench/window-cover.sh).
#pragma once

#include "bridge.hpp"

namespace kv::cmd {

// Headers: x-video (percent-encoded path) and x-time (seconds) name the frame; x-frame "W,H" the
// cover's size; x-rect "x,y,w,h" the whole pixels the frame is scaled into, inside the cover, on
// black; x-window "x,y,w,h" where the body's straight-alpha RGBA pixels (w × h × 4 bytes; none
// when empty) go over it; x-out, when given, the percent-encoded path cover.png is written to as
// write_file writes. Answers the PNG. A frame that cannot be had fails with the text the page
// shows for an unreadable video.
Answer cover_png(const Request& req);

}  // namespace kv::cmd
