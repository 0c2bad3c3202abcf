// Process entry: the shell front ends (`--call`, `--list-commands`) and browser mode (`--serve`)
// need neither GTK nor WebKit, so it is decided before anything graphical is touched; the window
// lives in a module that only window mode loads.
#include <cstring>

#include "core/cli.hpp"
#include "serve_main.hpp"
#include "shell_loader.hpp"
#include "ui_files.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--call") == 0) return kv::run_call(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--list-commands") == 0) return kv::list_commands();
  if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0)
    return kv::run_serve(argc, argv, kv::embedded_ui());
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    kv::print_usage();
    return 0;
  }
  return kv::run_window(argc, argv, kv::embedded_ui());
}
