// Loads the web view module, and with it WebKitGTK's libraries, on a thread of its own while the
// main thread paints the window's first frame.
#pragma once

#include <functional>
#include <string>

#include "web_view.hpp"

namespace kv::shell {

struct WebViewModule {
  WebViewNew make = nullptr;
  WebViewLoad load = nullptr;
  std::string error;  // empty when both entry points are there
};

// `ready` runs once, on the main loop. Call it after gtk_init and once the window exists: while
// WebKit loads, building the window would wait for it (web_loader.cpp).
void load_web_view_module(std::function<void(WebViewModule)> ready);

}  // namespace kv::shell
