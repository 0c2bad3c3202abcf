/*
 * Helpers over OpenSSL: random bytes and random strings from fixed alphabets, base64 in standard
 * and URL-safe forms, lowercase hex, SHA-256 and HMAC-SHA-256, a constant-time comparison, and an
 * incremental MD5 that keeps an EVP context for its lifetime. Every result is returned in a
 * std::string, with raw digests as bytes.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace kvc {

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // A generator failure throws instead of returning the zero-filled buffer.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("random generator failed");
  return out;
}

namespace {
std::string random_from_alphabet(std::string_view alphabet, size_t length) {
  std::string out;
  out.reserve(length);
  // Rejection sampling keeps every symbol equally likely.
  const unsigned limit = 256 - (256 % alphabet.size());
  // Bytes at or above limit are dropped so each symbol has the same number of byte values. For 62
  // symbols, 256 % 62 = 8, so limit is 248 and each symbol gets 4 values; for 10 digits, limit is
  // 250.
  while (out.size() < length) {
    // Draws twice the length per round and repeats only if too many bytes were rejected.
    for (unsigned char c : random_bytes(length * 2)) {
      if (c >= limit) continue;
      out.push_back(alphabet[c % alphabet.size()]);
      if (out.size() == length) break;
    }
  }
  return out;
}
}  // namespace

std::string random_id(size_t length) {
  return random_from_alphabet("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                              length);
}

std::string random_digits(size_t length) {
  return random_from_alphabet("0123456789", length);
}

namespace {
std::string encode64(std::string_view bytes, bool url) {
  static constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* table = url ? kUrl : kStd;
  std::string out;
  size_t i = 0;
  // Each three bytes give four 6-bit symbols.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    if (rest == 2) out += table[(v >> 6) & 63];
    // Only the standard form pads: 4 bytes give 4 + 2 symbols, then "==" for 8 in all; the URL
    // form stops at 6.
    if (!url) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}
}  // namespace

std::string b64url(std::string_view bytes) {
  return encode64(bytes, true);
}
std::string b64(std::string_view bytes) {
  return encode64(bytes, false);
}

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first, so byte 0xAB becomes "ab".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string sha256(std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // Lengths are compared openly; only the contents are compared in constant time.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string md5_hex_to_bytes(std::string_view h) {
  // Only lowercase digits are accepted: uppercase hex or any other length yields an empty string.
  if (h.size() != 32) return {};
  std::string out;
  for (size_t i = 0; i < 32; i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nib(h[i]), lo = nib(h[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// ctx_ holds the EVP_MD_CTX as void*; failure to allocate or initialise it throws.
Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) != 1)
    throw std::runtime_error("md5 unavailable");
}

Md5::~Md5() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Md5::update(const void* data, size_t n) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, n);
}

std::string Md5::hex_digest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising the context ends the digest; MD5's 16 bytes come back as 32 hex digits.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), md, &len);
  return hex(std::string_view(reinterpret_cast<char*>(md), len));
}

}  // namespace kvc
