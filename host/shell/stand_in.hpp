// The window's frame drawn natively while the web view starts: the home page's background, side
// column, title bar, brand and window buttons, at the places and in the colours the page's
// style sheet gives them (ui/styles/base.css, bars.css, home.css), so nothing moves when the
// page's first frame replaces it.
#pragma once

#include <gtk/gtk.h>

namespace kv::shell {

struct StandInLook {
  static constexpr guint32 kBackground = 0x111317;  // --bg
  static constexpr guint32 kSide = 0x15181d;        // --side: title bar and side column
  static constexpr double kLineAlpha = 0.07;        // --line: white at 7 %
  static constexpr guint32 kText2 = 0xb3b9c2;       // --text-2: brand name, button glyphs
  static constexpr int kBarHeight = 38;             // --bar-h, its 1 px bottom line included
  static constexpr int kSideWidth = 216;            // .side, its 1 px right line included
  static constexpr int kBrandLeft = 16;             // body.linux .home-bar padding
  static constexpr int kButtonWidth = 32;           // .win-ctl button
};

// A drawing area of the frame; it takes no input.
GtkWidget* new_stand_in();

}  // namespace kv::shell
