#include "av_lazy.hpp"

#include <mutex>

#include "lazy_lib.hpp"

namespace kv {

namespace {

std::string soname(const char* lib, int major) {
  return std::string(lib) + ".so." + std::to_string(major);
}

// The libraries the headers were compiled against: their major version is the soname's.
LazyLibrary& format_library() {
  static const std::string name = soname("libavformat", LIBAVFORMAT_VERSION_MAJOR);
  static LazyLibrary lib(name.c_str());
  return lib;
}
LazyLibrary& scale_library() {
  static const std::string name = soname("libswscale", LIBSWSCALE_VERSION_MAJOR);
  static LazyLibrary lib(name.c_str());
  return lib;
}

std::once_flag once;
AvApi api;
const AvApi* loaded = nullptr;
std::string error;

void load() {
  bool ok = true;
  // libavformat brings libavcodec and libavutil, whose functions its handle finds too.
  auto bind = [&](const char* name, auto& slot) {
    using F = std::remove_reference_t<decltype(slot)>;
    LazyLibrary& lib =
        std::string_view(name).starts_with("sws_") ? scale_library() : format_library();
    slot = lib.get<F>(name);
    if (!slot && ok) error = lib.error();
    ok = ok && slot;
  };
#define KV_AV_BIND(name) bind(#name, api.name);
  KV_AV_FUNCTIONS(KV_AV_BIND)
#undef KV_AV_BIND
  if (!ok) return;
  // Damaged files are reported through the answer, not printed on the host's standard error.
  api.av_log_set_level(AV_LOG_QUIET);
  loaded = &api;
}

}  // namespace

const AvApi* av_api() {
  std::call_once(once, load);
  return loaded;
}

std::string av_load_error() {
  av_api();
  return error;
}

std::string av_error_text(const AvApi& av, int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av.av_strerror(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return buf;
}

}  // namespace kv
