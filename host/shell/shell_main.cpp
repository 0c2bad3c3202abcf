// Window mode: the loopback origin, the main window showing it, the setup step, the main loop.
// The window's first frame is a native stand-in of the home page's frame, painted while WebKit's
// libraries load on another thread; the web view comes in after it and takes over when the page
// has painted.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app_server.hpp"
#include "main_loop_executor.hpp"
#include "main_window.hpp"
#include "platform.hpp"
#include "serve_main.hpp"
#include "shell_loader.hpp"
#include "start_trace.h"
#include "warmup.hpp"
#include "web_loader.hpp"

namespace {

[[noreturn]] void end_process(int code) {
  // The web process and the server's threads end with us; nothing of theirs needs tearing down.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

// Runs once the window exists, before it shows: in self-test mode the window stays in front for
// the unattended run.
void setup_step(kv::shell::MainWindow& window) {
  if (kv::env_text("KVCUT_SELFTEST")) window.keep_above_and_focus();
}

// A window that is never drawn (shown on another desktop, covered) still gets its page.
constexpr guint kFrameWaitMs = 1000;

// Brings the web view in once the window's first frame is out and WebKit is loaded (on another
// thread meanwhile): making the view is a good part of WebKit's own start, and the frame must not
// wait for it.
class Start {
 public:
  Start(kv::shell::MainWindow& window, std::string url) : window_(window), url_(std::move(url)) {
    g_timeout_add(
        kFrameWaitMs,
        +[](gpointer self) {
          static_cast<Start*>(self)->frame_over();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void frame_drawn() {
    kv_start_trace("frame");
    // From the main loop, not from inside the frame's paint.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer self) {
          static_cast<Start*>(self)->frame_over();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  void module_loaded(kv::shell::WebViewModule module) {
    if (!module.error.empty()) end_with(module.error);
    module_ = std::move(module);
    attach_when_ready();
  }

  // The page's messages through `kvWindow`.
  void page_message(const std::string& message) {
    if (message == "first-paint") {
      kv_start_trace("page");
      window_.lift_stand_in();
      kv::shell::start_warmup();  // its FFmpeg probes would take CPU from the first paint
    } else if (message == "booted") {
      kv_start_trace("booted");
    }
  }

 private:
  [[noreturn]] static void end_with(const std::string& why) { end_process(kv::fail_start(why)); }

  void frame_over() {
    frame_ = true;
    attach_when_ready();
  }

  void attach_when_ready() {
    if (attached_ || !frame_ || !module_.make) return;
    attached_ = true;
    if (!window_.attach_web_view(module_.make, module_.load, url_)) end_with("无法创建网页视图");
  }

  kv::shell::MainWindow& window_;
  std::string url_;
  kv::shell::WebViewModule module_;
  bool frame_ = false, attached_ = false;
};

bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// Without a GPU render node (a virtual display, a container) WebKit's DMA-BUF renderer falls back
// to software buffers only after probing for one: under Xvfb that was the largest single share of
// the time to the first paint. A machine with a render node keeps WebKit's own choice, and a
// value the user set is never overridden.
void prefer_shared_memory_without_gpu() {
  if (!has_render_node()) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

// GDK opens the display's OpenGL as it opens the display, to choose its visuals: without a render
// node that is Mesa's software renderer and its compiler, loaded and started before the window's
// first frame could be drawn, and half of it. The window draws with cairo and the web view brings
// its own renderer, so GDK goes without OpenGL there. GDK reads the setting once, in gtk_init;
// the processes started later (WebKit's, FFmpeg) get the environment as it was.
class GdkWithoutGlWithoutGpu {
 public:
  GdkWithoutGlWithoutGpu() : set_(!g_getenv("GDK_GL") && !has_render_node()) {
    if (set_) ::setenv("GDK_GL", "disable", /*overwrite=*/1);
  }
  ~GdkWithoutGlWithoutGpu() {
    if (set_) ::unsetenv("GDK_GL");
  }
  GdkWithoutGlWithoutGpu(const GdkWithoutGlWithoutGpu&) = delete;
  GdkWithoutGlWithoutGpu& operator=(const GdkWithoutGlWithoutGpu&) = delete;

 private:
  bool set_;
};

bool init_gtk(int& argc, char**& argv) {
  GdkWithoutGlWithoutGpu no_gl;
  return gtk_init_check(&argc, &argv);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int kv_shell_main(int argc, char** argv,
                                                            const kv::http::EmbeddedTable* ui) {
  prefer_shared_memory_without_gpu();  // before anything of WebKit's starts
  Start* start = nullptr;
  if (!init_gtk(argc, argv)) {
    const char* display = g_getenv("DISPLAY");
    return kv::fail_start(std::string("无法打开图形显示 ") +
                          (display ? display : "(DISPLAY 未设置)"));
  }
  std::optional<int> exit_code;
  // Commands take their turns on a thread of their own, as in browser mode: a hop to the main
  // loop and back cost each call more than the rest of its way (bench/binary-answers.sh). Only
  // window operations need the toolkit's thread.
  kv::SerialExecutor commands;
  kv::shell::MainLoopExecutor main_loop;
  kv::AppServer server({kv::http::default_assets(*ui), &commands, nullptr,
                        [&](int code) {
                          main_loop.post([&, code] {
                            exit_code = code;
                            gtk_main_quit();
                          });
                        },
                        &main_loop});
  if (auto err = kv::start_on_stable_port(server); !err.empty()) return kv::fail_start(err);

  kv::shell::MainWindow window([&](const std::string& e, const kv::Json& p) { server.emit(e, p); },
                               server.origin(),
                               [&] {
                                 if (!exit_code) exit_code = 0;
                                 gtk_main_quit();
                               },
                               [&](const std::string& message) { start->page_message(message); });
  // After gtk_init, whose own module loading must not meet the loader's, and after the window
  // exists, whose first frame must not wait for it (web_loader.cpp).
  kv::shell::load_web_view_module([&start](kv::shell::WebViewModule m) {
    start->module_loaded(std::move(m));  // on the main loop, so after `start` exists
  });
  Start steps(window, server.page_url());
  start = &steps;
  server.set_window(&window);
  kv_first_frame(
      GTK_WIDGET(window.gtk()), +[](gpointer s) { static_cast<Start*>(s)->frame_drawn(); }, &steps);
  setup_step(window);  // before show: the keep-above hint must be there when the window maps
  window.show();
  gtk_main();
  end_process(exit_code.value_or(0));
}
