// Window mode: the loopback origin, the main window showing it, the setup step, the main loop.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app_server.hpp"
#include "binary_route.hpp"
#include "main_loop_executor.hpp"
#include "main_window.hpp"
#include "platform.hpp"
#include "serve_main.hpp"
#include "shell_loader.hpp"
#include "warmup.hpp"

namespace {

[[noreturn]] void end_process(int code) {
  // The web process and the server's threads end with us; nothing of theirs needs tearing down.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

// Runs once the window exists, before the main loop: the encoder warm-up starts in the
// background and, in self-test mode, the window stays in front for the unattended run.
void setup_step(kv::shell::MainWindow& window) {
  kv::shell::start_warmup();
  if (kv::env_text("KVCUT_SELFTEST")) window.keep_above_and_focus();
}

// Without a GPU render node (a virtual display, a container) WebKit's DMA-BUF renderer falls back
// to software buffers only after probing for one: under Xvfb that was the largest single share of
// the time to the first paint. A machine with a render node keeps WebKit's own choice, and a
// value the user set is never overridden.
void prefer_shared_memory_without_gpu() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return;
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int kv_shell_main(int argc, char** argv,
                                                            const kv::http::EmbeddedTable* ui) {
  prefer_shared_memory_without_gpu();  // before anything of WebKit's starts
  if (!gtk_init_check(&argc, &argv)) {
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
                               });
  if (!window.ok()) return kv::fail_start("无法创建网页视图");
  server.set_window(&window);
  if (kv::env_text("KVCUT_BENCH_ROUTES"))
    kv::shell::attach_binary_route(webkit_web_view_get_context(window.view()),
                                   webkit_web_view_get_user_content_manager(window.view()), server);
  setup_step(window);  // before show: the keep-above hint must be there when the window maps
  window.show(server.page_url());
  gtk_main();
  end_process(exit_code.value_or(0));
}
