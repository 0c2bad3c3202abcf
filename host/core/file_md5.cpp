/*
 * Computes MD5 digests through OpenSSL's libcrypto, whose six functions are looked up once on
 * first use and shared by every Md5 object. An Md5 owns one digest context: add and add_file feed
 * it, and hex finalises it into lower-case hex. read_pieces streams a descriptor in 1 MiB reads
 * and is the loop add_file uses. The file_md5 command opens a regular file, checks that the digest
 * is usable, and answers either the hex or "path: reason".
 */
#include "file_md5.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fsops.hpp"
#include "lazy_lib.hpp"
#include "media_process.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

constexpr std::size_t kReadSize = 1 << 20;

// OpenSSL's digest functions, from libcrypto opened on the first digest.
struct DigestApi {
  decltype(&EVP_MD_CTX_new) ctx_new;
  decltype(&EVP_MD_CTX_free) ctx_free;
  decltype(&EVP_md5) md5;
  decltype(&EVP_DigestInit_ex) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) final;
};

const DigestApi* digest_api() {
  static LazyLibrary lib("libcrypto.so.3");
  static const DigestApi api{lib.get<decltype(&EVP_MD_CTX_new)>("EVP_MD_CTX_new"),
                             lib.get<decltype(&EVP_MD_CTX_free)>("EVP_MD_CTX_free"),
                             lib.get<decltype(&EVP_md5)>("EVP_md5"),
                             lib.get<decltype(&EVP_DigestInit_ex)>("EVP_DigestInit_ex"),
                             lib.get<decltype(&EVP_DigestUpdate)>("EVP_DigestUpdate"),
                             lib.get<decltype(&EVP_DigestFinal_ex)>("EVP_DigestFinal_ex")};
  // The set counts as present only when all six lookups succeeded; this check runs once with the
  // statics, so a missing symbol makes every later call return null for the life of the process.
  static const bool complete =
      api.ctx_new && api.ctx_free && api.md5 && api.init && api.update && api.final;
  return complete ? &api : nullptr;
}

}  // namespace

// Only a non-null context ever reaches this deleter, because unique_ptr skips null, and a non-null
// context was made through a complete function set.
void Md5::Free::operator()(evp_md_ctx_st* c) const {
  digest_api()->ctx_free(c);
}

Md5::Md5() {
  const DigestApi* md = digest_api();
  if (!md) return;
  ctx_.reset(md->ctx_new());
  // A context that cannot be set up for MD5 is dropped, so usable() reports false rather than
  // leaving a half-initialised context.
  if (ctx_ && md->init(ctx_.get(), md->md5(), nullptr) != 1) ctx_.reset();
}

Md5::~Md5() = default;

void Md5::add(std::string_view bytes) {
  digest_api()->update(ctx_.get(), bytes.data(), bytes.size());
}

std::error_code read_pieces(int fd, const std::function<void(std::string_view)>& take) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique<char[]>(kReadSize);
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), kReadSize);
    // A read interrupted by a signal is retried. Any other failure ends the loop with errno's
    // error, and a zero read (end of file) ends it with no error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return {};
    // Each view points into the one buffer that the next read overwrites, so take must copy
    // anything it keeps.
    take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
}

std::error_code Md5::add_file(int fd) {
  return read_pieces(fd, [this](std::string_view piece) { add(piece); });
}

std::string Md5::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends the digest; for MD5 len becomes 16, which gives the 32 hex digits.
  digest_api()->final(ctx_.get(), digest, &len);
  return hex_lower(std::string_view(reinterpret_cast<char*>(digest), len));
}

}  // namespace kv

namespace kv::cmd {

namespace {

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
  Md5 md5;
  // This is checked after the open, so a missing or unreadable file reports its path error first.
  if (!md5.usable()) return Answer::fail("MD5 不可用");
  if ((ec = md5.add_file(fd.get()))) return path_failure(path, ec);
  return Answer::ok(md5.hex());
}

}  // namespace kv::cmd
