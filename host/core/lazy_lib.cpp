/*
 * Opens the library once, on the first lookup from any thread, and keeps it open; a failed open or
 * lookup leaves a message that error() returns under the mutex.
 */
#include "lazy_lib.hpp"

#include <dlfcn.h>

namespace kv {

void* LazyLibrary::symbol(const char* name) {
  std::call_once(once_, [this] {
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      const std::lock_guard lock(mutex_);
      error_ = why ? why : std::string(soname_) + " cannot be loaded";
    }
  });
  // A failed open is final, since call_once never runs the opening again.
  if (!handle_) return nullptr;
  void* f = dlsym(handle_, name);
  if (!f) {
    const std::lock_guard lock(mutex_);
    error_ = std::string(soname_) + ": " + name + " missing";
  }
  return f;
}

std::string LazyLibrary::error() {
  const std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace kv
