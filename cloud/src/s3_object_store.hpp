#pragma once
#include <functional>

#include "object_store.hpp"
#include "s3_client.hpp"

namespace kvc {

// Objects in an S3-compatible bucket under "<wid>/<name>". Clients upload and download through
// pre-signed addresses; the service itself only looks, lists, deletes and writes the version
// documents. An S3 PUT is all or nothing, so there are no part files to clean up.
class S3ObjectStore final : public ObjectStore {
 public:
  // Checks at once that the bucket answers to these credentials, and measures how far this
  // machine's clock is from the store's; throws with a readable message otherwise.
  S3ObjectStore(S3Config cfg, std::function<int64_t()> now_ms);

  std::optional<int64_t> size(const std::string& wid, const std::string& name) override;
  std::unique_ptr<ObjectWriter> begin_put(const std::string& wid, const std::string& name) override;
  std::unique_ptr<ObjectReader> open(const std::string& wid, const std::string& name) override;
  PutResult put_bytes(const std::string& wid, const std::string& name, const std::string& bytes,
                      bool replace) override;
  void remove(const std::string& wid, const std::string& name) override;
  void remove_work(const std::string& wid) override;
  std::vector<ObjectInfo> list(const std::string& wid) override;
  std::vector<std::string> works() override;
  void remove_stale_parts(int64_t) override {}
  std::optional<std::string> presign_put(const std::string& wid, const std::string& name,
                                         const std::string& content_md5, int64_t ttl_ms) override;
  std::optional<std::string> presign_get(const std::string& wid, const std::string& name,
                                         int64_t ttl_ms) override;
  // The ETag of an object sent in one PUT: its MD5 (a multipart ETag is not, and gives nothing).
  std::optional<std::string> stored_md5(const std::string& wid, const std::string& name) override;

  int64_t clock_offset_ms() const { return client_.clock_offset(); }
  // The signed request with the store's own errors mapped: no answer or a 5xx throws
  // StoreUnavailable; a clock found too far off is corrected once and the request repeated.
  S3Reply call(const S3Client::Request& req);

 private:
  struct Listing {
    std::vector<ObjectInfo> objects;  // names are whole keys here
    std::vector<std::string> prefixes;
  };
  Listing list_keys(const std::string& prefix, bool folders);
  void check();
  bool adjust_clock(const S3Reply& reply);
  PutResult put(const std::string& key, const std::string& content_md5, const std::string& type,
                const std::string* body, const FileBody* file);

  S3Client client_;
};

}  // namespace kvc
