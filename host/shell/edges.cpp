/*
 * Lets a frameless window be resized from its edges. Motion over the content widget sets a resize
 * cursor in a thin band along each side, and a primary press in that band starts a resize drag.
 * edge_at maps a point to an edge, and edge_of adds the rule that a maximized or fullscreen window
 * has no band. Edges remembers whether the band set the cursor, so the cursor is reset once on
 * leaving. Events in the band are consumed and never reach the content.
 */
#include "edges.hpp"

#include <optional>

namespace kv::shell {

namespace {

// Each side's band is 5 px deep, and a corner's grab reaches 16 px along either side.
constexpr int kBand = 5;     // pixels of edge that belong to the frame
constexpr int kCorner = 16;  // corners are grabbed this far along each side

// The edge under (x, y) of a window of size w × h, if any.
std::optional<GdkWindowEdge> edge_at(double x, double y, int w, int h) {
  // In an 800 × 600 window, (2, 10) lies in the left band within 16 px of the top, so it is the
  // north-west corner; (2, 300) is plain west.
  const bool left = x < kBand, right = x >= w - kBand, top = y < kBand, bottom = y >= h - kBand;
  const bool near_left = x < kCorner, near_right = x >= w - kCorner;
  const bool near_top = y < kCorner, near_bottom = y >= h - kCorner;
  // Corners are tested before sides, so a point in two regions resolves to the corner.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge e) {
  switch (e) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    // From edge_at only the east edge reaches this branch.
    default: return "e-resize";
  }
}

struct Edges {
  GtkWindow* window;
  // Whether the last motion set a resize cursor, so leaving the band clears it exactly once.
  bool on_band = false;
};

std::optional<GdkWindowEdge> edge_of(Edges* e, GtkWidget* content, double x, double y) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(e->window));
  // A maximized or fullscreen window is not resized by its edges, so it has no band.
  if (!gw || (gdk_window_get_state(gw) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)))
    return std::nullopt;
  return edge_at(x, y, gtk_widget_get_allocated_width(content), gtk_widget_get_allocated_height(content));
}

gboolean on_motion(GtkWidget* content, GdkEventMotion* ev, Edges* e) {
  const auto edge = edge_of(e, content, ev->x, ev->y);
  // Away from the band, with no cursor to undo, the event goes on to the page untouched.
  if (!edge && !e->on_band) return FALSE;
  GdkWindow* target = gtk_widget_get_window(content);
  if (edge) {
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_name(*edge));
    gdk_window_set_cursor(target, c);
    if (c) g_object_unref(c);
  } else {
    gdk_window_set_cursor(target, nullptr);
  }
  e->on_band = edge.has_value();
  // TRUE consumes the event in the band, so the page's hover handling does not run there.
  return edge.has_value();
}

gboolean on_press(GtkWidget* content, GdkEventButton* ev, Edges* e) {
  // Only a single press of the first button counts; double and triple clicks pass through.
  if (ev->button != 1 || ev->type != GDK_BUTTON_PRESS) return FALSE;
  const auto edge = edge_of(e, content, ev->x, ev->y);
  if (!edge) return FALSE;
  // The root coordinates and the event's time let the resize follow this same press.
  gtk_window_begin_resize_drag(e->window, *edge, static_cast<int>(ev->button),
                               static_cast<int>(ev->x_root), static_cast<int>(ev->y_root), ev->time);
  return TRUE;
}

}  // namespace

void attach_resize_edges(GtkWindow* window, GtkWidget* content) {
  auto* e = new Edges{window};
  g_signal_connect(content, "motion-notify-event", G_CALLBACK(on_motion), e);
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), e);
  // The state is freed together with the content widget.
  g_signal_connect_swapped(content, "destroy", G_CALLBACK(+[](Edges* d) { delete d; }), e);
}

}  // namespace kv::shell
