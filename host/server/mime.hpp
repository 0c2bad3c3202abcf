// Content types by file extension, for the embedded files and the user's media alike.
#pragma once

#include <string>
#include <string_view>

namespace kv::http {

// The type of a path by its extension (case-insensitive); application/octet-stream otherwise.
std::string content_type_for(std::string_view path);

}  // namespace kv::http
