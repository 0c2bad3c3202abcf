#include "stand_in.hpp"

#include <cmath>

#include "brand_name.hpp"

namespace kv::shell {

namespace {

using L = StandInLook;

// Takes each channel from its byte of 0xRRGGBB: 0x111317 gives 0x11, 0x13 and 0x17, each divided
// by 255.
void set_rgb(cairo_t* cr, guint32 rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, alpha);
}

void fill(cairo_t* cr, double x, double y, double w, double h, guint32 rgb, double alpha = 1) {
  set_rgb(cr, rgb, alpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Four quarter arcs run clockwise from the top right corner, in a size × size box at the origin;
// the new sub-path keeps cairo from drawing a line in from the current point.
void rounded_square(cairo_t* cr, double size, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The brand mark of index.html (a 16 × 16 view box): a rounded square in the accent gradient,
// a white ridge and a baseline.
void draw_mark(cairo_t* cr, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 16, 16);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x4c / 255.0, 0xc1 / 255.0, 0xad / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0x2b / 255.0, 0x6f / 255.0, 0x8f / 255.0);
  rounded_square(cr, 16, 4.5);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_move_to(cr, 3, 10.2);
  cairo_line_to(cr, 6.3, 6);
  cairo_line_to(cr, 8.4, 8.6);
  cairo_line_to(cr, 9.8, 6.9);
  cairo_line_to(cr, 13, 10.2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_fill(cr);
  cairo_move_to(cr, 4.5, 12.6);
  cairo_line_to(cr, 11.5, 12.6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
  cairo_set_line_width(cr, 1.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The product name beside the mark, from its outlines (brand_name.hpp), centred in the bar as
// the page centres it.
void draw_name(cairo_t* cr, double x, double bar) {
  const BrandNameOutline& name = kBrandNameOutline;
  cairo_save(cr);
  // Floor keeps the name's top on a whole pixel rather than a half-pixel offset.
  cairo_translate(cr, x, std::floor((bar - name.height) / 2));
  cairo_new_path(cr);
  for (int i = 0; i < name.count; ++i) {
    const float* p = name.steps[i].p;
    switch (name.steps[i].kind) {
      case OutlineStep::Move:
        cairo_move_to(cr, p[0], p[1]);
        break;
      case OutlineStep::Line:
        cairo_line_to(cr, p[0], p[1]);
        break;
      case OutlineStep::Curve:
        cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]);
        break;
      case OutlineStep::Close:
        cairo_close_path(cr);
        break;
    }
  }
  set_rgb(cr, L::kText2);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The three window buttons of ui/shell/winctl.ts: 10 × 10 glyphs with 1 px strokes, centred in
// 32 px wide buttons at the right end of the bar.
void draw_buttons(cairo_t* cr, double right, double bar) {
  set_rgb(cr, L::kText2);
  cairo_set_line_width(cr, 1);
  // With bar at 37, top is ceil(13.5) = 14; in a 1180 px wide window the first glyph starts at
  // 1180 − 96 + 11 = 1095.
  const double top = std::ceil((bar - 10) / 2);
  double x = right - 3 * L::kButtonWidth + (L::kButtonWidth - 10) / 2;
  // Half-pixel coordinates put each 1 px stroke on one row or column of pixels, instead of half on
  // each of two.
  cairo_move_to(cr, x, top + 5.5);  // minimise
  cairo_line_to(cr, x + 10, top + 5.5);
  cairo_stroke(cr);
  x += L::kButtonWidth;
  cairo_rectangle(cr, x + 0.5, top + 0.5, 9, 9);  // maximise
  cairo_stroke(cr);
  x += L::kButtonWidth;
  cairo_move_to(cr, x + 0.5, top + 0.5);  // close
  cairo_line_to(cr, x + 9.5, top + 9.5);
  cairo_move_to(cr, x + 9.5, top + 0.5);
  cairo_line_to(cr, x + 0.5, top + 9.5);
  cairo_stroke(cr);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  // With kBarHeight at 38 this is 37, so the mark, name and glyphs centre in the 37 px above the
  // line drawn at y 37.
  const double bar = L::kBarHeight - 1;  // the part above the bar's bottom line
  fill(cr, 0, 0, w, h, L::kBackground);
  fill(cr, 0, 0, w, L::kBarHeight, L::kSide);
  fill(cr, 0, bar, w, 1, 0xffffff, L::kLineAlpha);
  fill(cr, 0, L::kBarHeight, L::kSideWidth, h - L::kBarHeight, L::kSide);
  fill(cr, L::kSideWidth - 1, L::kBarHeight, 1, h - L::kBarHeight, 0xffffff, L::kLineAlpha);
  // The mark's top is round(10.5) = 11, and the name starts 8 px after the 16 px mark, at x 40.
  draw_mark(cr, L::kBrandLeft, std::round((bar - 16) / 2));
  draw_name(cr, L::kBrandLeft + 16 + 8, bar);
  draw_buttons(cr, w, bar);
  return TRUE;
}

}  // namespace

GtkWidget* new_stand_in() {
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
  return area;
}

}  // namespace kv::shell
