// Files dragged onto the window become drag-enter / drag-over / drag-drop / drag-leave events
// for the page (absolute paths, positions in physical pixels) instead of being opened by the
// webview. Drags that start inside the page are left to the webview.
#pragma once

#include <gtk/gtk.h>

#include "main_window.hpp"

namespace kv::shell {

struct Drops;

Drops* attach_drops(GtkWidget* webview, Emit emit);
void detach_drops(Drops* d);

}  // namespace kv::shell
