#include "file_md5.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fsops.hpp"
#include "media_process.hpp"
#include "textutil.hpp"

namespace kv::cmd {

namespace {

constexpr std::size_t kReadSize = 1 << 20;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

Answer path_failure(const std::string& path, const std::error_code& ec) {
  return Answer::fail(path + ": " + error_text(ec));
}

}  // namespace

Answer file_md5(const std::string& path) {
  std::error_code ec;
  const auto p = to_path(path, ec);
  if (!p) return path_failure(path, ec);
  UniqueFd fd = open_regular(*p, ec);
  if (!fd) return path_failure(path, ec);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    return Answer::fail("MD5 不可用");
  }
  auto buffer = std::make_unique<unsigned char[]>(kReadSize);
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return path_failure(path, last_error());
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return Answer::ok(hex_lower(std::string_view(reinterpret_cast<char*>(digest), len)));
}

}  // namespace kv::cmd
