// Loads the web view module, and with it WebKitGTK's libraries. Window mode does it after the
// window's first frame, which therefore does not wait for them. Not on a thread beside the frame:
// a library constructor among WebKit's (libsoup's) opens modules itself, and that deadlocked
// against GTK opening its own modules on the main thread.
#pragma once

#include <string>

#include "web_view.hpp"

namespace kv::shell {

struct WebViewModule {
  WebViewNew make = nullptr;
  WebViewLoad load = nullptr;
  std::string error;  // empty when both entry points are there
};

WebViewModule load_web_view_module();

}  // namespace kv::shell
