#include "main_window.hpp"

#include "dialogs.hpp"
#include "drops.hpp"
#include "edges.hpp"
#include "platform.hpp"

namespace kv::shell {

namespace {

bool starts_with(const std::string& s, const std::string& p) {
  return s.rfind(p, 0) == 0;
}

// The page stays on its own origin: links elsewhere open in the user's browser, and nothing
// (a dropped file, a stray link) replaces the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, MainWindow* self);

}  // namespace

MainWindow::MainWindow(Emit emit, std::string origin, std::function<void()> closed)
    : emit_(std::move(emit)), origin_(std::move(origin)), closed_(std::move(closed)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), WindowConfig::kTitle);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), WindowConfig::kWidth, WindowConfig::kHeight);
  GdkGeometry min{};
  min.min_width = WindowConfig::kMinWidth;
  min.min_height = WindowConfig::kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  build_webview();
  if (!webview_) return;
  gtk_container_add(GTK_CONTAINER(window_), webview_);
  connect_window_signals();
  drops_ = attach_drops(webview_, emit_);
  attach_resize_edges(GTK_WINDOW(window_), webview_);
}

MainWindow::~MainWindow() {
  detach_drops(drops_);
  if (window_) g_object_unref(window_);
}

void MainWindow::build_webview() {
  // Media must start without a user gesture, or the page's audio context never resumes.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KVCUT_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  GObject* view = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies",
                                                     policies, "settings", settings, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  if (!view) return;
  webview_ = GTK_WIDGET(view);
  const auto& bg = WindowConfig::kBackground;
  const GdkRGBA background{bg[0], bg[1], bg[2], 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(webview_), &background);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // The window's only close button is in the page: a crashed page would leave a window nobody can
  // close, so it is loaded again.
  g_signal_connect(webview_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
                     if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
                       webkit_web_view_reload(view);
                   }),
                   nullptr);
}

void MainWindow::connect_window_signals() {
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, MainWindow* self) -> gboolean {
                     self->emit_("window-close-requested", Json::object());
                     return TRUE;  // the page decides; only `destroy` ends the window
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, MainWindow* self) {
                     if (self->closed_) self->closed_();
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, MainWindow* self) -> gboolean {
                     self->report_size(e->width, e->height);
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
  if (width * scale == last_width_ && height * scale == last_height_) return;
  last_width_ = width * scale;
  last_height_ = height * scale;
  emit_("window-resized", Json{{"width", last_width_}, {"height", last_height_}});
}

void MainWindow::report_state(GdkWindowState changed, GdkWindowState now) {
  if (changed & GDK_WINDOW_STATE_MAXIMIZED)
    emit_("window-maximized", Json{{"maximized", (now & GDK_WINDOW_STATE_MAXIMIZED) != 0}});
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) {
    fullscreen_ = (now & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    emit_("window-fullscreen", Json{{"fullscreen", fullscreen_}});
  }
}

void MainWindow::keep_above_and_focus() {
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(webview_);
}

void MainWindow::show(const std::string& url) {
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview_), url.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(webview_);
}

// A window drag starts where the pointer is now: the page asks on a press in its title bar.
void MainWindow::start_drag() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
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
  is_maximized() ? unmaximize() : maximize();
}
void MainWindow::set_fullscreen(bool on) {
  on ? gtk_window_fullscreen(gtk()) : gtk_window_unfullscreen(gtk());
}
void MainWindow::close() {
  gtk_window_close(gtk());  // → delete-event → the page is asked
}
void MainWindow::destroy() {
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

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, MainWindow* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool ours = starts_with(uri, self->origin() + "/") || uri == "about:blank";
  if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!ours && (starts_with(uri, "http://") || starts_with(uri, "https://")) &&
      webkit_navigation_action_is_user_gesture(action))
    desktop().open_uri(uri);
  return TRUE;
}

}  // namespace

}  // namespace kv::shell
