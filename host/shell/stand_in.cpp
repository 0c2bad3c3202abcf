#include "stand_in.hpp"

#include <cmath>

#include "main_window.hpp"

namespace kv::shell {

namespace {

using L = StandInLook;

void set_rgb(cairo_t* cr, guint32 rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, alpha);
}

void fill(cairo_t* cr, double x, double y, double w, double h, guint32 rgb, double alpha = 1) {
  set_rgb(cr, rgb, alpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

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

// The product name beside the mark: 13 px, semi-bold, 0.04 em apart, in the page's face.
PangoLayout* name_layout(GtkWidget* widget) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, WindowConfig::kTitle);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC");
  pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(
      attrs, pango_attr_letter_spacing_new(static_cast<int>(std::lround(0.04 * 13 * PANGO_SCALE))));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

void draw_name(GtkWidget* widget, cairo_t* cr, double x, double bar) {
  PangoLayout* layout = name_layout(widget);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  set_rgb(cr, L::kText2);
  cairo_move_to(cr, x, std::floor((bar - h) / 2));
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// The three window buttons of ui/shell/winctl.ts: 10 × 10 glyphs with 1 px strokes, centred in
// 32 px wide buttons at the right end of the bar.
void draw_buttons(cairo_t* cr, double right, double bar) {
  set_rgb(cr, L::kText2);
  cairo_set_line_width(cr, 1);
  const double top = std::ceil((bar - 10) / 2);
  double x = right - 3 * L::kButtonWidth + (L::kButtonWidth - 10) / 2;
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
  const double bar = L::kBarHeight - 1;  // the part above the bar's bottom line
  fill(cr, 0, 0, w, h, L::kBackground);
  fill(cr, 0, 0, w, L::kBarHeight, L::kSide);
  fill(cr, 0, bar, w, 1, 0xffffff, L::kLineAlpha);
  fill(cr, 0, L::kBarHeight, L::kSideWidth, h - L::kBarHeight, L::kSide);
  fill(cr, L::kSideWidth - 1, L::kBarHeight, 1, h - L::kBarHeight, 0xffffff, L::kLineAlpha);
  draw_mark(cr, L::kBrandLeft, std::round((bar - 16) / 2));
  draw_name(widget, cr, L::kBrandLeft + 16 + 8, bar);
  draw_buttons(cr, w, bar);
  return TRUE;
}

}  // namespace

GtkWidget* new_stand_in() {
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
  // Laid out once now, the name's fonts are found and loaded before WebKit's loading starts
  // (web_loader.cpp): Pango starts a thread for each new font set it sorts, and a new thread
  // waits for the dynamic loader's lock while WebKit is being opened.
  PangoLayout* name = name_layout(area);
  pango_layout_get_pixel_size(name, nullptr, nullptr);
  g_object_unref(name);
  return area;
}

}  // namespace kv::shell
