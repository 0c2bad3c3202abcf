// Byte-level text helpers shared by the commands and the loopback server: UTF-8 checks,
// percent-decoding, and the ASCII-only case and blank handling that protocol text (header names,
// charsets, ranges) needs whatever the process locale is.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool utf8_valid(std::string_view s);
// The same, one sequence at a time: the reference the fast check is held against.
bool utf8_valid_bytewise(std::string_view s);

// Replaces every ill-formed sequence by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view s);

// "%" + two hex digits becomes that byte; everything else, a stray "%" included, is kept.
std::string percent_decode(std::string_view s);

// ASCII letters only: a UTF-8 name keeps its bytes.
char ascii_lower(char c);
char ascii_upper(char c);
bool ascii_alpha(char c);
std::string ascii_lower(std::string_view s);

// Without leading and trailing spaces, tabs and line-end bytes.
std::string_view trim(std::string_view s);

// Equal, or starting with, ignoring ASCII case.
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);

// Two lower-case hex digits per byte.
std::string hex_lower(std::string_view bytes);

}  // namespace kv
