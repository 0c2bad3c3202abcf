// Resizing a frameless window: a thin band along its edges and corners starts a resize drag, as
// a window frame would. The page never sees presses or hovering in that band.
#pragma once

#include <gtk/gtk.h>

namespace kv::shell {

void attach_resize_edges(GtkWindow* window, GtkWidget* content);

}  // namespace kv::shell
