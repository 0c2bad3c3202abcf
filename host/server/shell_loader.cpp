/*
 * Finds the window module beside the running executable through /proc/self/exe, loads it and hands
 * the process to its entry point, reporting each failure through fail_start.
 */
#include "shell_loader.hpp"

#include "serve_main.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kv {

int run_window(int argc, char** argv, http::EmbeddedTable ui) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail_start("找不到程序自身的位置: " + ec.message());
  const std::string module = (exe.parent_path() / kShellModule).string();
  // RTLD_NOW resolves every symbol at load, so a missing one fails here.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail_start(::dlerror());
  auto entry = reinterpret_cast<ShellEntry>(::dlsym(handle, kShellEntry));
  if (!entry) return fail_start(::dlerror());
  return entry(argc, argv, &ui);
}

}  // namespace kv
