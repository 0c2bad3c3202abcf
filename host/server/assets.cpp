/*
 * Turns a request path into an Asset from one of two sources: the compiled-in table, whose
 * matching entry is decompressed in full on every hit, or a file read from a folder. Both map "/"
 * to "/index.html" first and take the content type from the path. default_assets picks the folder
 * only when the variable holds a non-empty text.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <cstring>

#include "fsops.hpp"
#include "mime.hpp"
#include "platform.hpp"

namespace kv::http {

namespace {

std::string_view normalised(std::string_view path) { return path == "/" ? "/index.html" : path; }

// Walks the path one segment at a time, each segment starting after a slash: "/a/../b" yields "a",
// then "..", and stops there. Only whole segments count, so "/a..b" passes.
bool has_dot_segment(std::string_view path) {
  while (!path.empty()) {
    path.remove_prefix(1);  // the slash
    const auto next = path.find('/');
    const auto seg = path.substr(0, next);
    if (seg == "." || seg == "..") return true;
    if (next == std::string_view::npos) break;
    path.remove_prefix(next);
  }
  return false;
}

}  // namespace

AssetSource embedded_assets(EmbeddedTable table) {
  return [table](std::string_view request_path) -> std::optional<Asset> {
    const auto path = normalised(request_path);
    for (std::size_t i = 0; i < table.count; ++i) {
      const EmbeddedFile& f = table.files[i];
      if (path != f.path) continue;
      // The body is sized to plain_size before decoding. A failed decode, or one that yields a
      // different length, gives nullopt rather than a partial file.
      Asset a{std::string(f.plain_size, '\0'), content_type_for(path)};
      std::size_t out = a.body.size();
      if (BrotliDecoderDecompress(f.size, f.data, &out,
                                  reinterpret_cast<std::uint8_t*>(a.body.data())) !=
              BROTLI_DECODER_RESULT_SUCCESS ||
          out != f.plain_size)
        return std::nullopt;
      return a;
    }
    return std::nullopt;
  };
}

AssetSource folder_assets(std::string dir) {
  return [dir = std::move(dir)](std::string_view request_path) -> std::optional<Asset> {
    const auto path = normalised(request_path);
    if (has_dot_segment(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
    Asset a;
    // The leading slash is dropped so the path joins under dir instead of replacing it as an
    // absolute path would. A truthy result from read_all is treated as a missing file.
    if (read_all(fs::path(dir) / std::string(path.substr(1)), a.body)) return std::nullopt;
    a.type = content_type_for(path);
    return a;
  };
}

AssetSource default_assets(EmbeddedTable table) {
  if (auto dir = env_text("KVCUT_UI_DIR"); dir && !dir->empty()) return folder_assets(*dir);
  return embedded_assets(table);
}

}  // namespace kv::http
