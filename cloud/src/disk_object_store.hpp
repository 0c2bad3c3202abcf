#pragma once
#include <filesystem>

#include "object_store.hpp"

namespace kvc {

// Objects as files: <root>/<wid>/<name>. Uploads go to a hidden part file beside the target
// and are linked into place only when complete, so a reader never sees half an object.
class DiskObjectStore final : public ObjectStore {
 public:
  explicit DiskObjectStore(std::filesystem::path root);
  std::optional<int64_t> size(const std::string& wid, const std::string& name) override;
  std::unique_ptr<ObjectWriter> begin_put(const std::string& wid, const std::string& name) override;
  std::unique_ptr<ObjectReader> open(const std::string& wid, const std::string& name) override;
  PutResult put_bytes(const std::string& wid, const std::string& name, const std::string& bytes,
                      bool replace) override;
  void remove(const std::string& wid, const std::string& name) override;
  void remove_work(const std::string& wid) override;
  std::vector<ObjectInfo> list(const std::string& wid) override;
  std::vector<std::string> works() override;
  void remove_stale_parts(int64_t older_than_ms) override;

 private:
  std::filesystem::path path_for(const std::string& wid, const std::string& name) const;
  std::filesystem::path root_;
};

}  // namespace kvc
