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

// The addresses handed to clients: the object store's own when it serves clients itself, else
// the service's store routes. An upload must carry Content-MD5 with exactly content_md5.
inline std::string upload_url(Services& svc, const std::string& wid, const std::string& name,
                              int64_t size, const std::string& content_md5, int64_t now_ms) {
  const auto ttl = svc.cfg.put_url_ttl_ms;
  if (auto url = svc.objects.presign_put(wid, name, content_md5, ttl)) return *url;
  return presign(svc, "PUT", object_key(wid, name), ttl, size, now_ms);
}
inline std::string download_url(Services& svc, const std::string& wid, const std::string& name,
                                int64_t now_ms) {
  const auto ttl = svc.cfg.get_url_ttl_ms;
  if (auto url = svc.objects.presign_get(wid, name, ttl)) return *url;
  return presign(svc, "GET", object_key(wid, name), ttl, -1, now_ms);
}
inline std::string document_url(Services& svc, const std::string& wid, int64_t version,
                                int64_t now_ms) {
  const auto ttl = svc.cfg.get_url_ttl_ms;
  if (auto url = svc.objects.presign_get(wid, document_name(version), ttl)) return *url;
  return presign(svc, "GET", document_key(wid, version), ttl, -1, now_ms);
}

}  // namespace kvc
