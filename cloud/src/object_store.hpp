#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "meta_store.hpp"  // StoreUnavailable: an object store out of reach throws it too

namespace kvc {

// Objects live under (work id, name). Names are either cloud file names ("<md5>.<ext>") or
// version documents ("v<version>.json"); every other key is refused before touching storage.
bool valid_object_key(const std::string& wid, const std::string& name);
std::string document_name(int64_t version);

enum class PutResult { Stored, AlreadyExists, BadDigest, Failed };

// Receives one upload. Nothing is visible under the object's name until finish() has checked
// the bytes; an abandoned writer leaves nothing behind.
class ObjectWriter {
 public:
  virtual ~ObjectWriter() = default;
  virtual bool write(const char* data, size_t n) = 0;
  // expected_md5: lower-case hex the bytes must hash to (empty: unchecked);
  // expected_size: exact byte count (negative: unchecked).
  virtual PutResult finish(const std::string& expected_md5, int64_t expected_size) = 0;
};

class ObjectReader {
 public:
  virtual ~ObjectReader() = default;
  virtual int64_t size() const = 0;
  // Reads up to n bytes at offset; returns the count, or -1 on an error.
  virtual int64_t read(int64_t offset, char* buf, size_t n) = 0;
};

struct ObjectInfo {
  std::string name;
  int64_t size;
  int64_t mtime_ms;
};

class ObjectStore {
 public:
  virtual ~ObjectStore() = default;
  // Size of a complete object; nothing when absent. Throws when the store cannot be read.
  virtual std::optional<int64_t> size(const std::string& wid, const std::string& name) = 0;
  virtual std::unique_ptr<ObjectWriter> begin_put(const std::string& wid,
                                                  const std::string& name) = 0;
  virtual std::unique_ptr<ObjectReader> open(const std::string& wid, const std::string& name) = 0;
  virtual PutResult put_bytes(const std::string& wid, const std::string& name,
                              const std::string& bytes, bool replace) = 0;
  virtual void remove(const std::string& wid, const std::string& name) = 0;
  virtual void remove_work(const std::string& wid) = 0;
  virtual std::vector<ObjectInfo> list(const std::string& wid) = 0;
  virtual std::vector<std::string> works() = 0;
  // Drops unfinished uploads older than the cut-off (a crash or a dropped connection).
  virtual void remove_stale_parts(int64_t older_than_ms) = 0;

  // Addresses for a store that serves clients itself, so that media never passes through the
  // service. Nothing means the service's own store routes serve this store. An upload address
  // requires the Content-MD5 header (base64) with exactly the given value.
  virtual std::optional<std::string> presign_put(const std::string& /*wid*/,
                                                 const std::string& /*name*/,
                                                 const std::string& /*content_md5*/,
                                                 int64_t /*ttl_ms*/) {
    return std::nullopt;
  }
  // The MD5 (lower-case hex) of a stored object when the store knows it without reading the
  // object; nothing otherwise.
  virtual std::optional<std::string> stored_md5(const std::string& /*wid*/,
                                                const std::string& /*name*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> presign_get(const std::string& /*wid*/,
                                                 const std::string& /*name*/, int64_t /*ttl_ms*/) {
    return std::nullopt;
  }
};

struct Config;
// The store the configuration names: S3 when it has an object store section, else the objects
// folder of the data folder. Throws with a readable message when the store is unusable.
std::unique_ptr<ObjectStore> make_object_store(const Config& cfg);

}  // namespace kvc
