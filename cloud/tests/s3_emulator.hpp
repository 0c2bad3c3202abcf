#pragma once
// The local S3-compatible server of cloud/tests/s3/emulator.mjs as a child process on a free
// port of 127.0.0.1, in a temporary folder. It stops when this object goes, or with the test
// process itself (its standard input closes).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config.hpp"
#include "crypto.hpp"

namespace kvtest {

class S3Emulator {
 public:
  S3Emulator() = default;
  S3Emulator(const S3Emulator&) = delete;
  S3Emulator& operator=(const S3Emulator&) = delete;
  ~S3Emulator() { stop(); }

  // False when the server does not come up (its error text then goes to standard error).
  bool start(const std::string& bucket = "kestavo", bool vhost_unchecked = false) {
    char tmpl[] = "/tmp/kvcloud-s3-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir_ = tmpl;
    bucket_ = bucket;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      if (vhost_unchecked)
        execlp("node", "node", KV_S3_EMULATOR, "--vhost-unchecked", dir_.c_str(), bucket_.c_str(),
               nullptr);
      else
        execlp("node", "node", KV_S3_EMULATOR, dir_.c_str(), bucket_.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("PORT ", 0) != 0) return false;
    port_ = std::stoi(line.substr(5));
    return port_ > 0;
  }

  void stop() {
    if (pid_ > 0) {
      close(stdin_);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  int port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

  kvc::S3Config config() const {
    kvc::S3Config s;
    s.endpoint = endpoint();
    s.region = "us-east-1";
    s.bucket = bucket_;
    s.access_key = "S3RVER";
    s.secret_key = "S3RVER";
    s.path_style = true;
    return s;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string dir_, bucket_;
};

}  // namespace kvtest
