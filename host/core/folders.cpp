/*
 * Resolves the drafts and export roots under the platform's data and cache folders. Only
 * drafts_root creates its folder, and both return a platform failure unchanged.
 */
#include "folders.hpp"

#include "fsops.hpp"

namespace kv {

FolderResult drafts_root() {
  FolderResult data = app_data_dir();
  if (!data.ok()) return data;
  fs::path root = data.path / "drafts";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return {{}, error_text(ec)};
  return {root, {}};
}

FolderResult export_root() {
  FolderResult cache = cache_dir();
  if (!cache.ok()) return cache;
  return {cache.path / "export", {}};
}

}  // namespace kv
