#include "web_loader.hpp"

#include <dlfcn.h>

#include <filesystem>

namespace kv::shell {

WebViewModule load_web_view_module() {
  WebViewModule m;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, nullptr, "找不到程序自身的位置: " + ec.message()};
  const std::string path = (exe.parent_path() / kWebViewModule).string();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {nullptr, nullptr, ::dlerror()};
  m.make = reinterpret_cast<WebViewNew>(::dlsym(handle, kWebViewNew));
  m.load = reinterpret_cast<WebViewLoad>(::dlsym(handle, kWebViewLoad));
  if (!m.make || !m.load) m.error = "网页视图模块不完整";
  return m;
}

}  // namespace kv::shell
