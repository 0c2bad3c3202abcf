/*
 * Finds each tool executable once per name and keeps the answer in a process-wide map behind a
 * mutex. The search tries the folder of the running executable, then each PATH entry, then settles
 * on the bare name. The file also puts "./" before relative paths and formats error numbers.
 */
#include "media_tools.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

namespace fs = std::filesystem;

std::mutex cache_mutex;
std::map<std::string, std::string>& tool_cache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

std::string beside_host(const std::string& name) {
  std::error_code ec;
  // /proc/self/exe names the running host executable; when it cannot be read this step finds
  // nothing.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return {};
  const fs::path candidate = self.parent_path() / name;
  struct stat st {};
  // Any file stat can see counts here, without the regular-file and execute checks of the PATH
  // search.
  if (::stat(candidate.c_str(), &st) != 0) return {};
  return utf8_lossy(candidate.string());
}

// The same search the system's exec does, done once so that the choice is fixed from the start.
std::string on_search_path(const std::string& name) {
  const auto path = env_text("PATH");
  if (!path) return {};
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry, as in "/usr/bin::/bin" or a leading or trailing colon, means the
    // current folder, as exec treats it.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string locate_tool(const std::string& name) {
  {
    std::lock_guard lock(cache_mutex);
    auto it = tool_cache().find(name);
    if (it != tool_cache().end()) return it->second;
  }
  std::string found = beside_host(name);
  if (found.empty()) found = on_search_path(name);
  // The bare name is cached as well, so a failed search is never repeated.
  if (found.empty()) found = name;
  std::lock_guard lock(cache_mutex);
  // Two first calls may race; the later one's answer stands, and both found the same file.
  tool_cache()[name] = found;
  return found;
}

std::string tool_path_arg(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return "./" + path;
}

std::string os_error_text(int err) {
  return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace kv
