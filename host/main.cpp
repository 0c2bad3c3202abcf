// Process entry: the shell front end (`--call`) needs neither GTK nor WebKit, so it is decided
// before anything graphical is touched.
#include <cstring>

#include "core/cli.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--call") == 0) return kv::run_call(argc, argv);
  kv::print_usage();
  return 0;
}
