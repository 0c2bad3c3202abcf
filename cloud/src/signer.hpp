#pragma once
#include <cstdint>
#include <string>

namespace kvc {

// Pre-signed store addresses: HMAC-SHA256 over method, object key, expiry and size, with a
// secret that lives only in the data folder (mode 0600) or in the configuration, and is never
// logged.
class Signer {
 public:
  // The configured secret when not empty (instances that serve as one share it); otherwise the
  // data folder's, created on first start.
  explicit Signer(const std::string& secret_path, const std::string& configured = "");
  // size < 0: the signature covers no size (downloads).
  std::string sign(const std::string& method, const std::string& key, int64_t expiry_s,
                   int64_t size) const;
  bool verify(const std::string& method, const std::string& key, int64_t expiry_s, int64_t size,
              const std::string& signature) const;
  // A value only this server can compute; used to derive renewed tokens deterministically.
  std::string derive(const std::string& purpose, const std::string& input) const;

 private:
  std::string secret_;
};

}  // namespace kvc
