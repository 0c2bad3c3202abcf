// The one main window: frameless, its webview showing the page from the loopback origin, and
// the window operations the page asks for at /win/<op>.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "bridge.hpp"
#include "window_ops.hpp"

namespace kv::shell {

struct WindowConfig {
  static constexpr const char* kTitle = "澄岚剪辑";
  static constexpr int kWidth = 1180;
  static constexpr int kHeight = 760;
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 640;
};

using Emit = std::function<void(const std::string& event, const Json& payload)>;

class MainWindow final : public WindowOps {
 public:
  // `closed` runs once the window is gone (destroy, or the process ending).
  MainWindow(Emit emit, std::string origin, std::function<void()> closed);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // False when the webview could not be made.
  bool ok() const { return webview_ != nullptr; }
  GtkWindow* gtk() const { return GTK_WINDOW(window_); }
  const std::string& origin() const { return origin_; }

  // Self-test mode: above other windows and focused.
  void keep_above_and_focus();
  void show(const std::string& url);

  void call(const std::string& op, const Json& args, Done done) override;

 private:
  void build_webview();
  void connect_window_signals();
  void report_size(int width, int height);
  void report_state(GdkWindowState changed, GdkWindowState now);
  void start_drag();

  Emit emit_;
  std::string origin_;
  std::function<void()> closed_;
  GtkWidget* window_ = nullptr;
  GtkWidget* webview_ = nullptr;
  bool fullscreen_ = false;
  int last_width_ = 0, last_height_ = 0;
  struct Drops* drops_ = nullptr;
};

}  // namespace kv::shell
