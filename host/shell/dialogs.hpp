// Native dialogs for the page. Each answers through `done` when the user has chosen, so the main
// loop (and the page's other commands) keep running while a dialog is open.
#pragma once

#include <gtk/gtk.h>

#include "window_ops.hpp"

namespace kv::shell {

void open_dialog(GtkWindow* parent, const OpenDialogArgs& a, WindowOps::Done done);
void save_dialog(GtkWindow* parent, const SaveDialogArgs& a, WindowOps::Done done);
void message_dialog(GtkWindow* parent, const MessageDialogArgs& a, WindowOps::Done done);

}  // namespace kv::shell
