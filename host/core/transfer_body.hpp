// Response bodies as text: decoded by the charset their content type names, and the error text
// of an unusable status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::transfer {

// The body decoded to UTF-8 by the content type's charset (UTF-8 when none is named or the name
// is unknown); a byte-order mark decides over the label. Invalid sequences become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// The first `n` characters (not bytes) of a UTF-8 text; the whole text when shorter.
std::string_view first_chars(std::string_view utf8, std::size_t n);

// "下载失败（HTTP {status}）：" followed by the first 300 characters of the body text.
std::string status_failure(long status, std::string_view text);

}  // namespace kv::transfer
