#pragma once
// The real kestavo-cloud executable as a child process on a free port of 127.0.0.1, for tests
// that need the process itself: its signals, its log, its memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kvtest {

struct ServiceProcess {
  pid_t pid = -1;
  int port = 0;

  ServiceProcess() = default;
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() { kill_now(); }

  // Runs `kestavo-cloud --data DATA --listen 127.0.0.1:0` with standard error going to LOG and
  // waits for its "listening on" line; false when that line does not come.
  bool start(const std::string& data, const std::string& log) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      close(out[0]);
      execl(KV_CLOUD_PATH, KV_CLOUD_PATH, "--data", data.c_str(), "--listen", "127.0.0.1:0",
            nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return false;
    port = std::stoi(line.substr(prefix.size()));
    return true;
  }

  void kill_now() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  // A "Key: N kB" line of /proc/<pid>/status, e.g. "VmRSS" or "VmHWM" (the peak); -1 if absent.
  long status_kb(const std::string& key) const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string k;
    long value = -1;
    while (in >> k) {
      if (k == key + ":") {
        in >> value;
        return value;
      }
      in.ignore(1 << 12, '\n');
    }
    return -1;
  }
};

}  // namespace kvtest
