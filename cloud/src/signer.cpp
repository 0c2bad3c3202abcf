/*
 * Holds one HMAC key and uses it to sign and check store addresses and to derive server-only
 * values. The constructor takes the configured secret if one is given; otherwise it reads the
 * 32-byte key file, and creates that file when it cannot be opened. sign joins the fields with
 * newlines and base64url-encodes the HMAC. verify recomputes that string and compares it with
 * equal_constant_time, and derive returns raw HMAC bytes.
 */
#include "signer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "crypto.hpp"

namespace kvc {

namespace {
constexpr size_t kSecretBytes = 32;

// Returns empty only when the file cannot be opened, which tells the constructor to create it.
// Group or other permission bits are reset to 0600. A read of any length other than 32 bytes
// throws rather than yielding a short key.
std::string read_secret(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  std::string out(kSecretBytes, '\0');
  ssize_t n = ::read(fd, out.data(), out.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(kSecretBytes)) throw std::runtime_error(path + " is damaged");
  return out;
}

void write_secret(const std::string& path, const std::string& secret) {
  // O_EXCL fails if the file already exists, so of two processes starting together only one
  // writes; the other lands in the constructor's catch and rereads. fsync runs before close so the
  // key is on disk before it is used.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  bool ok = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error(path + ": cannot write the signing secret");
}
}  // namespace

Signer::Signer(const std::string& secret_path, const std::string& configured) {
  if (!configured.empty()) {
    // Shorter than 32 characters throws; a longer secret is used whole.
    if (configured.size() < kSecretBytes)
      throw std::runtime_error("signingSecret must be at least 32 characters");
    secret_ = configured;
    return;
  }
  secret_ = read_secret(secret_path);
  if (secret_.empty()) {
    auto fresh = random_bytes(kSecretBytes);
    try {
      write_secret(secret_path, fresh);
      secret_ = fresh;
    } catch (const std::exception&) {
      secret_ = read_secret(secret_path);  // another process created it first
      if (secret_.empty()) throw;
    }
  }
}

// For GET, key "k", expiry 500 and size -1, the message is "GET\nk\n500\n-". Upload and download
// addresses for the same key therefore never share a signature.
std::string Signer::sign(const std::string& method, const std::string& key, int64_t expiry_s,
                         int64_t size) const {
  std::string msg = method + "\n" + key + "\n" + std::to_string(expiry_s) + "\n" +
                    (size < 0 ? std::string("-") : std::to_string(size));
  return b64url(hmac_sha256(secret_, msg));
}

bool Signer::verify(const std::string& method, const std::string& key, int64_t expiry_s,
                    int64_t size, const std::string& signature) const {
  return equal_constant_time(sign(method, key, expiry_s, size), signature);
}

std::string Signer::derive(const std::string& purpose, const std::string& input) const {
  // Prefixing the purpose keeps values derived for different uses apart, even for the same input.
  return hmac_sha256(secret_, purpose + "\n" + input);
}

}  // namespace kvc
