// Byte-level text helpers shared by the commands: UTF-8 checks and percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool utf8_valid(std::string_view s);

// Replaces every ill-formed sequence by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view s);

// "%" + two hex digits becomes that byte; everything else, a stray "%" included, is kept.
std::string percent_decode(std::string_view s);

}  // namespace kv
