/*
 * Picks the object store a configuration names: S3, given the system clock, when it has an S3
 * section, else the data folder's objects directory.
 */
#include "clock.hpp"
#include "config.hpp"
#include "disk_object_store.hpp"
#include "s3_object_store.hpp"

namespace kvc {

std::unique_ptr<ObjectStore> make_object_store(const Config& cfg) {
  if (cfg.s3)
    return std::make_unique<S3ObjectStore>(*cfg.s3, [] { return SystemClock().now_ms(); });
  return std::make_unique<DiskObjectStore>(cfg.data_dir + "/objects");
}

}  // namespace kvc
