#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kvc {

std::string random_bytes(size_t n);
// Ids are URL-safe so that percent-encoding a path segment is the identity.
std::string random_id(size_t length = 16);  // base62
std::string random_digits(size_t length);
std::string b64url(std::string_view bytes);
std::string b64(std::string_view bytes);
std::string hex(std::string_view bytes);
std::string sha256(std::string_view data);                             // raw digest
std::string hmac_sha256(std::string_view key, std::string_view data);  // raw digest
bool equal_constant_time(std::string_view a, std::string_view b);
// Digest of raw bytes from hex text; empty when the text is not 32 hex digits.
std::string md5_hex_to_bytes(std::string_view hex32);

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const void* data, size_t n);
  std::string hex_digest();  // finishes the digest

 private:
  void* ctx_;
};

}  // namespace kvc
