// The one main window: frameless, its web view showing the page from the loopback origin, and
// the window operations the page asks for at /win/<op>. Until the page's first paint a native
// stand-in of the home page's frame covers the web view.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "brand_name.hpp"
#include "bridge.hpp"
#include "web_view.hpp"
#include "window_ops.hpp"

namespace kv::shell {

struct WindowConfig {
  static constexpr const char* kTitle = BrandNameLook::kText;
  static constexpr int kWidth = 1180;
  static constexpr int kHeight = 760;
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 640;
  // The page's own background (#111317), under the stand-in until the page's first paint.
  static constexpr double kBackground[3] = {0x11 / 255.0, 0x13 / 255.0, 0x17 / 255.0};
};

using Emit = std::function<void(const std::string& event, const Json& payload)>;

class MainWindow final : public WindowOps {
 public:
  // `closed` runs once the window is gone (destroy, or the process ending); `on_message` hears
  // the page's messages to its window.
  MainWindow(Emit emit, std::string origin, std::function<void()> closed,
             std::function<void(const std::string&)> on_message);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return GTK_WINDOW(window_); }
  const std::string& origin() const { return origin_; }

  // Self-test mode: above other windows and focused.
  void keep_above_and_focus();
  // Shows the window with the stand-in; the web view comes later.
  void show();
  // Puts the web view under the stand-in and loads `url`; false when the view could not be made.
  bool attach_web_view(WebViewNew make, WebViewLoad load, const std::string& url);
  // The page has painted: from now on the web view shows.
  void lift_stand_in();

  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void set_fullscreen(bool on) override;
  void close() override;
  void destroy() override;
  void start_drag() override;
  bool is_maximized() override;
  bool is_fullscreen() override { return fullscreen_; }
  void open_dialog(const OpenDialogArgs& a, Done done) override;
  void save_dialog(const SaveDialogArgs& a, Done done) override;
  void message_dialog(const MessageDialogArgs& a, Done done) override;

 private:
  void connect_window_signals();
  void report_size(int width, int height);
  void report_state(GdkWindowState changed, GdkWindowState now);

  Emit emit_;
  std::string origin_;
  std::function<void()> closed_;
  WebViewSetup web_setup_;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* stand_in_ = nullptr;
  GtkWidget* webview_ = nullptr;
  bool fullscreen_ = false;
  int last_width_ = 0, last_height_ = 0;
  struct Drops* drops_ = nullptr;
};

}  // namespace kv::shell
