// The MD5 digest of a file's content, the identity of a material across machines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "bridge.hpp"

struct evp_md_ctx_st;

namespace kv {

// Hands what `fd` holds from its offset to its end to `take`, a large piece at a time.
std::error_code read_pieces(int fd, const std::function<void(std::string_view)>& take);

// A digest fed piece by piece, for bytes that pass by anyway (a download as it is written).
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // False when the system's crypto library offers no MD5.
  bool usable() const { return ctx_ != nullptr; }
  void add(std::string_view bytes);
  // Adds what `fd` holds from its offset to its end.
  std::error_code add_file(int fd);
  // 32 lower-case hexadecimal digits of everything added.
  std::string hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* c) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

}  // namespace kv

namespace kv::cmd {

// 32 lower-case hexadecimal digits; files of any size in constant memory.
Answer file_md5(const std::string& path);

}  // namespace kv::cmd
