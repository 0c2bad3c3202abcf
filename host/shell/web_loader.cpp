#include "web_loader.hpp"

#include <gmodule.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace kv::shell {

namespace {

struct Pending {
  std::function<void(WebViewModule)> ready;
  WebViewModule module;
};

// Through GModule, not dlopen: one of WebKit's libraries (libsoup) opens a module from its
// constructor, which runs inside our open. With a plain dlopen this thread held the loader's lock
// and waited for GModule's, while the main thread, opening a module of GTK's, held GModule's and
// waited for the loader's: the start hung. GModule's lock is recursive and is taken here first, so
// both threads take the two locks in the same order. The same goes for GTK's own module loading
// in gtk_init, which therefore comes before this thread starts.
WebViewModule open_module() {
  WebViewModule m;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, nullptr, "找不到程序自身的位置: " + ec.message()};
  const std::string path = (exe.parent_path() / kWebViewModule).string();
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (!module) return {nullptr, nullptr, g_module_error()};
  g_module_make_resident(module);
  gpointer make = nullptr, load = nullptr;
  g_module_symbol(module, kWebViewNew, &make);
  g_module_symbol(module, kWebViewLoad, &load);
  m.make = reinterpret_cast<WebViewNew>(make);
  m.load = reinterpret_cast<WebViewLoad>(load);
  if (!m.make || !m.load) m.error = "网页视图模块不完整";
  return m;
}

// While the loader thread opens WebKit it holds the dynamic loader's lock and GModule's for the
// whole open. On the main thread, a module open, a symbol lookup and even a new thread (its
// thread-local storage) wait for them, and the first frame made each: it landed just after WebKit
// had loaded. What the frame needs of them is therefore done before the thread starts: GTK makes
// the display's tooltip on the pointer's first entry into a window, and building its window from a
// template opens the program as a module to look up types and signal handlers; made here under
// the key GTK keeps it by, it is found and not built again. The frame lays out no text (the
// stand-in's name is drawn from outlines), so the font configuration is left to whoever first
// needs it.
void prepare_first_frame() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  const GQuark key = g_quark_from_static_string("gdk-display-current-tooltip");
  if (g_object_get_qdata(G_OBJECT(display), key)) return;
  g_object_set_qdata_full(G_OBJECT(display), key, g_object_new(GTK_TYPE_TOOLTIP, nullptr),
                          g_object_unref);
}

gboolean deliver(gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  p->ready(std::move(p->module));
  return G_SOURCE_REMOVE;
}

}  // namespace

void load_web_view_module(std::function<void(WebViewModule)> ready) {
  prepare_first_frame();
  auto* pending = new Pending{std::move(ready), {}};
  try {
    std::thread([pending] {
      pending->module = open_module();
      // Not g_main_context_invoke: before the main loop runs, it would call back on this thread.
      g_idle_add_full(G_PRIORITY_HIGH, deliver, pending, nullptr);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: loaded here, before the first frame.
    pending->module = open_module();
    g_idle_add_full(G_PRIORITY_HIGH, deliver, pending, nullptr);
  }
}

}  // namespace kv::shell
