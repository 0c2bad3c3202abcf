/*
 * Runs the server without a window. It parses the optional port, starts an AppServer whose window
 * events go back out through the server itself, and prints the page address on standard output. It
 * then blocks until the exit callback supplies a code and ends the process with it.
 */
#include "serve_main.hpp"

#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app_server.hpp"
#include "encoders.hpp"

namespace kv {

int fail_start(const std::string& why) {
  std::fprintf(stderr, "启动失败: %s\n", why.c_str());
  return 101;
}

std::string start_on_stable_port(AppServer& server) {
  const int wanted = remembered_port();
  // A remembered port that is taken or refused falls through to any free port, which is then
  // remembered.
  if (wanted != 0 && server.start(wanted).empty()) return {};
  if (auto err = server.start(0); !err.empty()) return err;
  remember_port(server.port());
  return {};
}

int run_serve(int argc, char** argv, http::EmbeddedTable ui) {
  std::optional<int> port;
  if (argc >= 3) {
    int p = -1;
    auto [end, ec] = std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), p);
    // Port 0 is accepted and lets the system pick one. Trailing characters such as "80x" are
    // refused.
    if (ec != std::errc() || *end != '\0' || p < 0 || p > 65535)
      return fail_start(std::string("端口无效: ") + argv[2]);
    port = p;
  }

  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> exit_code;
  SerialExecutor sync;
  AppServer server({default_assets(ui), &sync, nullptr, [&](int code) {
                      std::lock_guard lock(mu);
                      exit_code = code;
                      cv.notify_all();
                    }});
  BrowserWindow window([&server](const std::string& e, const Json& p) { server.emit(e, p); });
  server.set_window(&window);

  // A port given on the command line is used as is and never remembered.
  const std::string err = port ? server.start(*port) : start_on_stable_port(server);
  if (!err.empty()) return fail_start(err);
  std::printf("%s\n", server.page_url().c_str());
  std::fflush(stdout);
  // As in the window: the first export should not wait for the detection.
  start_encoder_warmup();

  std::unique_lock lock(mu);
  // The predicate also covers a callback that fires before this wait begins.
  cv.wait(lock, [&] { return exit_code.has_value(); });
  std::fflush(stdout);
  std::fflush(stderr);
  // Commands may still be running on other threads; ending here is what exit_app asks for.
  ::_exit(*exit_code);
}

}  // namespace kv
