// The page's own files: the table compiled into the executable, or a folder on disk when
// KVCUT_UI_DIR names one (for working on the page without rebuilding the host).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::http {

struct Asset {
  std::string body;
  std::string type;
};

// Looks a request path up ("/" means "/index.html"); nullopt when there is no such file.
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// One compressed entry of the compiled-in table.
struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index.js"…
  const unsigned char* data;
  std::size_t size;          // compressed
  std::size_t plain_size;    // decompressed
};

struct EmbeddedTable {
  const EmbeddedFile* files = nullptr;
  std::size_t count = 0;
};

AssetSource embedded_assets(EmbeddedTable table);
AssetSource folder_assets(std::string dir);

// The folder of KVCUT_UI_DIR when set, else the table.
AssetSource default_assets(EmbeddedTable table);

}  // namespace kv::http
