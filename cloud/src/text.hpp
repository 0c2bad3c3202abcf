#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvc {

// ISO 8601 UTC with milliseconds and "Z": fixed width, so the strings also sort.
std::string iso_time(int64_t ms);

// Ids handed out by this service: base62/base64url characters only, nothing a path could abuse.
bool valid_id(std::string_view s);
// A cloud file name: 32 lower-case hex digits, a dot and a known extension.
bool valid_object_name(std::string_view s);
bool valid_md5(std::string_view s);
bool valid_ext(std::string_view s);
const char* content_type_for_ext(std::string_view ext);

// Trims white space and checks length in code points and the absence of control characters
// (text-direction controls included).
// Returns the trimmed name, or nothing when it breaks a rule.
std::optional<std::string> clean_name(std::string_view raw, size_t max_code_points);
bool valid_phone(std::string_view s);  // "1" and ten more digits

std::string percent_decode(std::string_view s, bool* ok);
std::string html_escape(std::string_view s);

}  // namespace kvc
