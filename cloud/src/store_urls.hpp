#pragma once
#include <string>

#include "api.hpp"

namespace kvc {

// Keys of the store's address space: "o/<wid>/<name>" for objects, "d/<wid>/<version>" for
// version documents. The signature binds method, key, expiry and (uploads) size.
inline std::string object_key(const std::string& wid, const std::string& name) {
  return "o/" + wid + "/" + name;
}
inline std::string document_key(const std::string& wid, int64_t version) {
  return "d/" + wid + "/" + std::to_string(version);
}

// size < 0 for downloads, whose addresses are not bound to a length.
inline std::string presign(Services& svc, const std::string& method, const std::string& key,
                           int64_t ttl_ms, int64_t size, int64_t now_ms) {
  int64_t expiry = (now_ms + ttl_ms) / 1000;
  std::string url = svc.origin + "/cut-store/" + key + "?e=" + std::to_string(expiry);
  if (size >= 0) url += "&s=" + std::to_string(size);
  return url + "&sig=" + svc.signer.sign(method, key, expiry, size);
}

}  // namespace kvc
