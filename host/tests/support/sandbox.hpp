// Every test runs with HOME and the XDG folders inside a fresh temporary folder, never the real
// ones; helpers to make files there and to read them back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bridge.hpp"

namespace kvtest {

namespace fs = std::filesystem;

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path data() const;     // the application data folder
  fs::path drafts() const;   // the drafts root
  fs::path exports() const;  // the temporary export root

 private:
  fs::path dir_;
};

void write(const fs::path& p, const std::string& content);
std::string read(const fs::path& p);

// The error text of a failed answer, "<ok>" otherwise: one comparison shows both outcomes.
inline std::string err(const kv::Answer& a) {
  return a.failed() ? a.error() : std::string("<ok>");
}

// One call through the bridge, as the page would make it.
kv::Answer call(const std::string& name, const kv::Json& args = kv::Json::object());

}  // namespace kvtest

namespace kvtest {

struct Run {
  std::string out, err;
  int status = -1;
};

// Runs the application executable as a whole process (the environment of this test included).
Run run_app(const std::vector<std::string>& args);

}  // namespace kvtest
