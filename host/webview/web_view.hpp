// The web view, in a module of its own: WebKitGTK's libraries take longer to load than GTK takes
// to show a window, so window mode loads this module beside the first frame instead of before
// it. The window module knows the view only as a GtkWidget made by `kv_web_view_new`.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace kv::shell {

struct WebViewSetup {
  std::string origin;  // pages of this origin stay in the view; links elsewhere go out
  GdkRGBA background;  // shown until the page's first paint instead of a white flash
  bool devtools = false;
  // The page's messages to the window (`window.webkit.messageHandlers.kvWindow`), by text.
  std::function<void(const std::string& message)> on_message;
};

inline constexpr const char* kWebViewModule = "libkvwebview.so";
inline constexpr const char* kWebViewNew = "kv_web_view_new";
inline constexpr const char* kWebViewLoad = "kv_web_view_load";
// The setup must outlive the view. Null when WebKit cannot make a view.
using WebViewNew = GtkWidget* (*)(const WebViewSetup* setup);
using WebViewLoad = void (*)(GtkWidget* view, const char* uri);

}  // namespace kv::shell
