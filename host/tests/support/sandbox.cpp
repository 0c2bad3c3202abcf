/*
 * Gives each test a fresh temporary folder and points HOME and the XDG data and cache folders into
 * it; the folder is removed on destruction. data, drafts and exports derive their paths from those
 * same folders. write and read move whole files as bytes. call runs one bridge request to its
 * settled answer. run_app runs the application through the shell and captures its output streams
 * in temporary files.
 */
#include "sandbox.hpp"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvtest {

Sandbox::Sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  fs::create_directories(dir_ / "home");
  // Overwrites the process-wide values, so every later call in this process sees the sandbox
  // folders.
  setenv("HOME", (dir_ / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  unsetenv("KVCUT_API");
  unsetenv("KVCUT_SELFTEST");
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Owner permissions are added back first, so removal still works if a test took them away from
  // the root. Errors are ignored.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
}

fs::path Sandbox::data() const {
  return dir_ / "data" / "com.kestavo.cut";
}
fs::path Sandbox::drafts() const {
  return data() / "drafts";
}
fs::path Sandbox::exports() const {
  return dir_ / "cache" / "com.kestavo.cut" / "export";
}

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
}

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

kv::Answer call(const std::string& name, const kv::Json& args) {
  kv::Request req;
  req.name = name;
  req.args = args;
  kv::Context ctx;
  return kv::settled(kv::dispatch(req, ctx));
}

}  // namespace kvtest

namespace kvtest {

namespace {
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so any argument reaches the
  // program literally.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

Run run_app(const std::vector<std::string>& args) {
  const fs::path dir = fs::temp_directory_path();
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(rand());
  const fs::path out = dir / ("kvrun-out-" + tag), err = dir / ("kvrun-err-" + tag);
  std::string cmd = shell_quote(KV_APP_PATH);
  for (const auto& a : args) cmd += " " + shell_quote(a);
  cmd += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
  Run r;
  const int raw = std::system(cmd.c_str());
  // A run ended by a signal reports -1.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read(out);
  r.err = read(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

}  // namespace kvtest
