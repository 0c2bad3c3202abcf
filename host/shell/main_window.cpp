#include "main_window.hpp"

#include "dialogs.hpp"
#include "drops.hpp"
#include "edges.hpp"
#include "platform.hpp"
#include "stand_in.hpp"

namespace kv::shell {

MainWindow::MainWindow(Emit emit, std::string origin, std::function<void()> closed,
                       std::function<void(const std::string&)> on_message)
    : emit_(std::move(emit)), origin_(std::move(origin)), closed_(std::move(closed)) {
  const auto& bg = WindowConfig::kBackground;
  // This is what the webview factory receives: an opaque background in the configured color, with
  // devtools only when KVCUT_DEVTOOLS is set.
  web_setup_ = {origin_, GdkRGBA{bg[0], bg[1], bg[2], 1.0}, g_getenv("KVCUT_DEVTOOLS") != nullptr,
                std::move(on_message)};
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The window gets a reference of its own, released in the destructor, so `window_` stays valid
  // after the widget is destroyed.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), WindowConfig::kTitle);
  // There is no frame; attach_resize_edges and start_drag take its place.
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), WindowConfig::kWidth, WindowConfig::kHeight);
  GdkGeometry min{};
  min.min_width = WindowConfig::kMinWidth;
  min.min_height = WindowConfig::kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  overlay_ = gtk_overlay_new();
  stand_in_ = new_stand_in();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), stand_in_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), stand_in_, TRUE);
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  connect_window_signals();
}

MainWindow::~MainWindow() {
  // Drops are detached before the window reference goes, since their handlers are connected to the
  // webview inside it.
  detach_drops(drops_);
  if (window_) g_object_unref(window_);
}

void MainWindow::connect_window_signals() {
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, MainWindow* self) -> gboolean {
                     self->emit_("window-close-requested", Json::object());
                     return TRUE;  // the page decides; only `destroy` ends the window
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, MainWindow* self) {
                     // Runs for any destruction of the window, whether destroy() caused it or not.
                     if (self->closed_) self->closed_();
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, MainWindow* self) -> gboolean {
                     self->report_size(e->width, e->height);
                     // FALSE lets GTK handle the configure event as well.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(
      window_, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, MainWindow* self) -> gboolean {
        self->report_state(e->changed_mask, e->new_window_state);
        return FALSE;
      }),
      this);
}

void MainWindow::report_size(int width, int height) {
  const int scale = gtk_widget_get_scale_factor(window_);
  // Only changes in physical size are reported; a move fires configure-event with the same size
  // and sends nothing.
  if (width * scale == last_width_ && height * scale == last_height_) return;
  last_width_ = width * scale;
  last_height_ = height * scale;
  emit_("window-resized", Json{{"width", last_width_}, {"height", last_height_}});
}

void MainWindow::report_state(GdkWindowState changed, GdkWindowState now) {
  // Each flag is reported only when it changed, and one event can report both.
  if (changed & GDK_WINDOW_STATE_MAXIMIZED)
    emit_("window-maximized", Json{{"maximized", (now & GDK_WINDOW_STATE_MAXIMIZED) != 0}});
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) {
    fullscreen_ = (now & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    emit_("window-fullscreen", Json{{"fullscreen", fullscreen_}});
  }
}

// Pins the window above others, raises it, and gives keyboard focus to the webview once one
// exists.
void MainWindow::keep_above_and_focus() {
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_window_present(GTK_WINDOW(window_));
  if (webview_) gtk_widget_grab_focus(webview_);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
}

bool MainWindow::attach_web_view(WebViewNew make, WebViewLoad load, const std::string& url) {
  webview_ = make(&web_setup_);
  // When the factory yields no webview, this returns false and nothing is added.
  if (!webview_) return false;
  gtk_container_add(GTK_CONTAINER(overlay_), webview_);  // the main child: under the stand-in
  drops_ = attach_drops(webview_, emit_);
  attach_resize_edges(GTK_WINDOW(window_), webview_);
  load(webview_, url.c_str());
  gtk_widget_show(webview_);
  gtk_widget_grab_focus(webview_);
  return true;
}

void MainWindow::lift_stand_in() {
  // A second call does nothing.
  if (!stand_in_) return;
  gtk_widget_destroy(stand_in_);
  stand_in_ = nullptr;
}

// A window drag starts where the pointer is now: the page asks on a press in its title bar.
void MainWindow::start_drag() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  // The pointer's current root position serves as the press position, with button 1 and the
  // current time.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

// The window operations, one GTK call each; the page reaches them through `call_window_op`.
void MainWindow::minimize() {
  gtk_window_iconify(gtk());
}
void MainWindow::maximize() {
  gtk_window_maximize(gtk());
}
void MainWindow::unmaximize() {
  gtk_window_unmaximize(gtk());
}
void MainWindow::toggle_maximize() {
  // The choice is made from GTK's current maximized state.
  is_maximized() ? unmaximize() : maximize();
}
void MainWindow::set_fullscreen(bool on) {
  on ? gtk_window_fullscreen(gtk()) : gtk_window_unfullscreen(gtk());
}
void MainWindow::close() {
  gtk_window_close(gtk());  // → delete-event → the page is asked
}
void MainWindow::destroy() {
  // Fires the destroy signal, and so `closed`, without asking the page.
  gtk_widget_destroy(window_);
}
bool MainWindow::is_maximized() {
  return gtk_window_is_maximized(gtk()) != FALSE;
}
void MainWindow::open_dialog(const OpenDialogArgs& a, Done done) {
  shell::open_dialog(gtk(), a, std::move(done));
}
void MainWindow::save_dialog(const SaveDialogArgs& a, Done done) {
  shell::save_dialog(gtk(), a, std::move(done));
}
void MainWindow::message_dialog(const MessageDialogArgs& a, Done done) {
  shell::message_dialog(gtk(), a, std::move(done));
}

}  // namespace kv::shell
