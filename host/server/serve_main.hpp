// `kestavo-cut --serve [PORT]`: the page's origin without a window, for browser tests and for
// working on the page in an ordinary browser.
#pragma once

#include <string>

#include "assets.hpp"

namespace kv {

// argv[1] is "--serve"; argv[2], if present, the port. Returns the process exit status.
int run_serve(int argc, char** argv, http::EmbeddedTable ui);

class AppServer;

// Picks the port: the remembered one when free, else any free one (then remembered).
// "启动失败" and the reason on standard error; returns the exit status of a failed start (101).
int fail_start(const std::string& why);

std::string start_on_stable_port(AppServer& server);

}  // namespace kv
