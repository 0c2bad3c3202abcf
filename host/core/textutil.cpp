/*
 * Checks and repairs UTF-8 and reshapes protocol text byte by byte, whatever the locale. The lossy
 * repair walks the input with the well-formed-sequence table and replaces each maximal invalid
 * subpart with one U+FFFD. The other helpers fold, trim, compare or hex-encode ASCII only, so
 * multibyte UTF-8 passes through unchanged.
 */
#include "textutil.hpp"

#include <cstdint>
#include <cstring>

#include "json_text.hpp"

namespace kv {

namespace {

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed.
// Follows the table of well-formed byte sequences of the Unicode standard (3.9, table 3-7).
std::size_t sequence_length(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
  };
  // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2; F5 and above
  // fall through to the final return 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // After E0 the second byte must be at least A0, which rules out overlong three-byte forms; after
  // ED it must be at most 9F, which rules out surrogates.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  // F0 needs a second byte of at least 90 (no overlongs), and F4 one of at most 8F, which keeps
  // the value at or below U+10FFFF.
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// How many bytes of an ill-formed sequence to replace by one U+FFFD: the maximal prefix that
// could still have begun a well-formed sequence (at least one byte).
std::size_t invalid_length(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // Bytes that can never lead a sequence (continuations, C0, C1, F5 and up) are one invalid
  // subpart each.
  if (c < 0xC2 || c > 0xF4) return 1;
  std::size_t k = 1;
  // For E1 80 41, the 80 passes and the 41 fails, so k is 2 and both bytes become one U+FFFD. For
  // E0 80, the 80 is below A0, so only E0 is replaced.
  for (; k < need && i + k < n; ++k) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (s[i + k] < lo || s[i + k] > hi) break;
  }
  return k;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool utf8_valid(std::string_view sv) {
  return utf8_valid_fast(sv);
}

bool utf8_valid_bytewise(std::string_view sv) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  std::size_t i = 0;
  while (i < n) {
    // Drafts are mostly ASCII: skip eight plain bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      // The mask keeps each byte's top bit, and any set bit means a non-ASCII byte among the
      // eight. memcpy reads the word without needing alignment.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(s, i, n);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view sv) {
  if (utf8_valid(sv)) return std::string(sv);
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  std::string out;
  out.reserve(n + 8);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = sequence_length(s, i, n);
    if (len) {
      out.append(sv.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += invalid_length(s, i, n);
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The hex check comes before decoding, so "%zz" or a trailing "%4" stays literal, while
    // "a%2Fb" gives "a/b".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ascii_alpha(char c) {
  // Folding first lets one range test cover both cases; no byte of 0x80 or above falls in it.
  return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // Returns a view into the argument. For "  ab \n", first is 2 and the last non-blank is at 3,
  // giving "ab"; empty or all-blank input gives an empty view.
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && istarts_with(a, b);
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace kv
