/*
 * Loads libcurl at run time on first use. curl_api runs load once under std::call_once, binding
 * each needed function by dlsym. On success load calls curl_global_init and publishes the table;
 * otherwise curl_api returns null and curl_load_error gives the reason. The outcome is shared by
 * all callers and never retried.
 */
#include "curl_lazy.hpp"

#include <dlfcn.h>

#include <mutex>

namespace kv::transfer {

namespace {

std::once_flag once;
CurlApi api;
const CurlApi* loaded = nullptr;
std::string error;

template <class F>
bool bind(void* lib, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  // Records the missing name; the && chain in load stops at the first failure, so error names only
  // that one.
  if (!slot) error = std::string("libcurl: ") + name + " missing";
  return slot != nullptr;
}

void load() {
  // RTLD_NOW resolves all symbols at once; RTLD_LOCAL keeps them out of the process's global
  // symbol lookup.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    error = why ? why : "libcurl.so.4 cannot be loaded";
    return;
  }
  const bool ok = bind(lib, "curl_global_init", api.global_init) &&
                  bind(lib, "curl_easy_init", api.easy_init) &&
                  bind(lib, "curl_easy_setopt", api.easy_setopt) &&
                  bind(lib, "curl_easy_perform", api.easy_perform) &&
                  bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
                  bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
                  bind(lib, "curl_easy_strerror", api.easy_strerror) &&
                  bind(lib, "curl_easy_header", api.easy_header) &&
                  bind(lib, "curl_slist_append", api.slist_append) &&
                  bind(lib, "curl_slist_free_all", api.slist_free_all);
  if (!ok) return;
  api.global_init(CURL_GLOBAL_DEFAULT);
  // Set only after every function is bound and global init has run, so a non-null table is
  // complete.
  loaded = &api;
}

}  // namespace

const CurlApi* curl_api() {
  std::call_once(once, load);
  return loaded;
}

std::string curl_load_error() {
  // Triggers the load first, so the error text is settled before it is read.
  curl_api();
  return error;
}

}  // namespace kv::transfer
