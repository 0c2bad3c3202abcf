// Shared libraries that only some commands need (GIO, OpenSSL's digests and TLS setup) are
// opened when first used, not linked: loading and binding them at every start made a one-command
// process start several times slower than the command itself.
#pragma once

#include <mutex>
#include <string>

namespace kv {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The function `name` of the library (or of a library it depends on), opened on the first call;
  // null when either is missing, and `error()` then says why.
  template <class F>
  F get(const char* name) {
    return reinterpret_cast<F>(symbol(name));
  }
  std::string error();

 private:
  void* symbol(const char* name);
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::mutex mutex_;
  std::string error_;
};

}  // namespace kv
