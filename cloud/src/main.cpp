// kestavo-cloud: serve the cloud API and object store, or run an operator command.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "admin.hpp"
#include "log.hpp"
#include "migrate.hpp"
#include "service.hpp"

namespace {

// Printed on stdout for --help, and on stderr with exit code 2 for bad arguments.
constexpr const char* kUsage =
    "usage: kestavo-cloud [--data DIR] [--listen HOST:PORT] [--config FILE] [--quiet] [COMMAND]\n"
    "  without COMMAND: serve (port 0 picks a free port)\n"
    "  commands: list-users, list-spaces, set-tier USER TIER, clear-nickname USER,\n"
    "            disable-space SPACE, enable-space SPACE, restore-space SPACE, sweep,\n"
    "            migrate-to CONFIG (copy every record and object into the stores CONFIG names)\n";

// Splits at the last colon so IPv6 hosts keep theirs; e.g. "::1:8080" gives host "::1" and port
// 8080, while ":80" or "host:80x" is refused.
bool parse_listen(const std::string& text, kvc::Config& cfg) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  try {
    size_t used = 0;
    int port = std::stoi(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1 || port < 0 || port > 65535) return false;
    cfg.listen_host = text.substr(0, colon);
    cfg.listen_port = port;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int serve(kvc::Config cfg) {
  // Signals are taken by sigwait below, never by a handler on some worker thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Blocked before Service starts any thread, and new threads inherit the mask, so only sigwait
  // receives these signals.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writes to a closed socket fail with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  kvc::SystemClock clock;
  kvc::Service service(cfg, clock);
  // With port 0 in the config, the port printed is the one actually chosen.
  int port = service.start();
  std::printf("listening on http://%s:%d\n", cfg.listen_host.c_str(), port);
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  kvc::log_line("shutting down");
  service.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kvc::Config cfg;
  cfg.data_dir = "kestavo-cloud-data";
  std::string config_file;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's argument, exiting with the usage and code 2 when the option is the last
    // word.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--data")
      cfg.data_dir = value();
    else if (a == "--listen") {
      if (!parse_listen(value(), cfg)) {
        std::fputs("--listen wants HOST:PORT\n", stderr);
        return 2;
      }
    } else if (a == "--config")
      config_file = value();
    else if (a == "--quiet")
      kvc::set_log_quiet(true);
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else
      command.push_back(a);
  }
  try {
    // A config.json in the data folder is used only when --config was not given.
    if (config_file.empty() && std::filesystem::exists(cfg.data_dir + "/config.json"))
      config_file = cfg.data_dir + "/config.json";
    if (!config_file.empty()) kvc::load_config_file(cfg, config_file);
    // The environment names the stores to move to; the source is the data folder as it is.
    const bool migrating = !command.empty() && command[0] == "migrate-to";
    if (!migrating) kvc::apply_environment(cfg);
    if (command.empty()) return serve(cfg);
    if (migrating) {
      if (command.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      return kvc::run_migrate_to(cfg, command[1], std::cout, std::cerr);
    }
    // The service is built but not started, and the sweeper runs once.
    if (command[0] == "sweep" && command.size() == 1) {
      kvc::SystemClock clock;
      kvc::Service service(cfg, clock);
      service.sweeper().run_once();
      return 0;
    }
    // Unknown commands end with the usage and code 2 before run_admin is called.
    if (!kvc::is_admin_command(command[0])) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return kvc::run_admin(cfg, command, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // A failure in loading the config or in any command ends with code 1.
    std::fprintf(stderr, "kestavo-cloud: %s\n", e.what());
    return 1;
  }
}
