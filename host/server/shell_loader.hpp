// Window mode: loads the window module (GTK + WebKitGTK) that sits beside the executable and
// hands it the process. Kept out of the executable so that --call and --serve start in
// milliseconds without initialising a toolkit.
#pragma once

#include "assets.hpp"

namespace kv {

inline constexpr const char* kShellModule = "libkvshell.so";
inline constexpr const char* kShellEntry = "kv_shell_main";
using ShellEntry = int (*)(int argc, char** argv, const http::EmbeddedTable* ui);

int run_window(int argc, char** argv, http::EmbeddedTable ui);

}  // namespace kv
