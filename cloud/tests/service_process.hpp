#pragma once
// The real kestavo-cloud executable as a child process on a free port of 127.0.0.1, for tests
// that need the process itself: its signals, its log, its memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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

// One run of the kestavo-cloud executable to its end, with extra environment entries
// ("NAME=value"); standard error joins standard output unless `with_stderr` is false.
struct ToolRun {
  int rc;
  std::string out;
};

inline ToolRun run_cloud_tool(const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {}, bool with_stderr = true) {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(with_stderr ? out[1] : open("/dev/null", O_WRONLY), 2);
    close(out[0]);
    for (auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv{const_cast<char*>(KV_CLOUD_PATH)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KV_CLOUD_PATH, argv.data());
    _exit(127);
  }
  close(out[1]);
  ToolRun r{-1, ""};
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.rc = WEXITSTATUS(status);
  return r;
}

}  // namespace kvtest
