/*
 * Turns file drags from other applications over the webview into page events. The dragged paths
 * are fetched with gtk_drag_get_data on the first motion and again on drop. The Drops state links
 * the four handlers: `inside` marks a drag in progress, `want_enter` and `want_drop` say which
 * event the next data delivery is for, and `leave_source` holds a deferred leave. Handlers that
 * take a drag return TRUE or stop the signal's emission, so the webview does not act on it.
 */
#include "drops.hpp"

namespace kv::shell {

struct Drops {
  Emit emit;
  GtkWidget* widget = nullptr;
  bool inside = false;      // between the first motion and the leave or drop
  bool want_enter = false;  // the paths for drag-enter are on their way
  bool want_drop = false;   // the paths for drag-drop are on their way
  guint leave_source = 0;   // a leave that a drop may still cancel
  // Last pointer position in physical pixels, sent with each event.
  int x = 0, y = 0;
  // Signal ids, kept for detach_drops to disconnect.
  std::vector<gulong> handlers;
};

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Only drags of files from other applications are ours.
bool is_file_drag(GtkWidget* widget, GdkDragContext* ctx) {
  // A source widget in this process means the drag began inside the page, and that drag is left to
  // the webview.
  if (gtk_drag_get_source_widget(ctx) != nullptr) return false;
  (void)widget;
  return g_list_find(gdk_drag_context_list_targets(ctx), uri_list()) != nullptr;
}

void set_position(Drops* d, int x, int y) {
  // GTK gives logical coordinates; multiplying by the scale factor gives physical pixels, so (100,
  // 40) at scale 2 is sent as (200, 80).
  const int scale = gtk_widget_get_scale_factor(d->widget);
  d->x = x * scale;
  d->y = y * scale;
}

Json paths_of(GtkSelectionData* data) {
  Json paths = Json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    // Only URIs that map to local filenames are kept, so the array can be shorter than the drag or
    // empty.
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void cancel_leave(Drops* d) {
  if (d->leave_source) g_source_remove(d->leave_source);
  d->leave_source = 0;
}

gboolean on_motion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, Drops* d) {
  if (!is_file_drag(w, ctx)) return FALSE;
  // A motion means the pointer is still here, so a leave queued just before is withdrawn.
  cancel_leave(d);
  set_position(d, x, y);
  // The first motion asks for the paths. drag-over waits until drag-enter has been sent, so the
  // page sees enter before over.
  if (!d->inside) {
    d->inside = true;
    d->want_enter = true;
    gtk_drag_get_data(w, ctx, uri_list(), time);
  } else if (!d->want_enter) {
    d->emit("drag-over", Json{{"x", d->x}, {"y", d->y}});
  }
  // Copy is offered on every motion, so the source is never asked to move the files.
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK announces a leave just before every drop; it counts only if no drop follows at once.
void on_leave(GtkWidget* w, GdkDragContext* ctx, guint, Drops* d) {
  if (!d->inside || gtk_drag_get_source_widget(ctx) != nullptr) return;
  g_signal_stop_emission_by_name(w, "drag-leave");
  cancel_leave(d);
  // The leave runs from an idle callback; a drop arriving first cancels it, so a drop is not
  // preceded by drag-leave.
  d->leave_source = g_idle_add(+[](gpointer data) -> gboolean {
    auto* drops = static_cast<Drops*>(data);
    drops->leave_source = 0;
    drops->inside = false;
    drops->want_enter = false;
    drops->emit("drag-leave", Json::object());
    return G_SOURCE_REMOVE;
  }, d);
}

gboolean on_drop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, Drops* d) {
  if (!is_file_drag(w, ctx)) return FALSE;
  cancel_leave(d);
  set_position(d, x, y);
  // The paths are requested anew. If enter's data is still pending, one delivery serves both
  // events.
  d->want_drop = true;
  gtk_drag_get_data(w, ctx, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
             guint time, Drops* d) {
  // Data the shell did not ask for goes on to the webview.
  if (!d->want_enter && !d->want_drop) return;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  const Json paths = paths_of(data);
  // When one delivery answers both, enter is sent before drop.
  if (d->want_enter) {
    d->want_enter = false;
    d->emit("drag-enter", Json{{"paths", paths}, {"x", d->x}, {"y", d->y}});
  }
  if (d->want_drop) {
    d->want_drop = false;
    d->inside = false;
    d->emit("drag-drop", Json{{"paths", paths}, {"x", d->x}, {"y", d->y}});
    // Reports success only when at least one local path arrived; FALSE for delete leaves the
    // source's files alone.
    gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  }
}

}  // namespace

Drops* attach_drops(GtkWidget* webview, Emit emit) {
  // Lives until detach_drops, and every handler receives it as its data.
  auto* d = new Drops{std::move(emit), webview};
  d->handlers = {
      g_signal_connect(webview, "drag-motion", G_CALLBACK(on_motion), d),
      g_signal_connect(webview, "drag-leave", G_CALLBACK(on_leave), d),
      g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drop), d),
      g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_data), d),
  };
  return d;
}

void detach_drops(Drops* d) {
  if (!d) return;
  // A pending leave is cancelled first, because its idle callback would touch the freed state.
  cancel_leave(d);
  for (gulong h : d->handlers) g_signal_handler_disconnect(d->widget, h);
  delete d;
}

}  // namespace kv::shell
