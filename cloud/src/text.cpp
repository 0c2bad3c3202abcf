/*
 * Checks and normalises the strings the service accepts from clients, and formats the ones it
 * sends back: ids, object names made of a 32-digit hex digest plus a known extension, phone
 * numbers, user-facing names, percent-encoded text and HTML text. The functions keep no state and
 * do not depend on each other's results, except that valid_object_name builds on valid_md5 and
 * valid_ext. valid_ext and content_type_for_ext read the same extension table, so an extension is
 * accepted exactly when it has a listed content type.
 */
#include "text.hpp"

#include <array>
#include <ctime>
#include <vector>

namespace kvc {

std::string iso_time(int64_t ms) {
  time_t secs = static_cast<time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  // Integer division truncates toward zero, so a negative ms leaves a negative remainder, and one
  // second is borrowed. For example, ms = -1 gives secs 0 and millis -1, which become secs -1 and
  // millis 999, that is 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    secs -= 1;
  }
  std::tm tm{};
  // gmtime_r fills the local tm rather than a shared static one, so concurrent callers do not
  // overwrite each other.
  gmtime_r(&secs, &tm);
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

bool valid_id(std::string_view s) {
  // Only 1 to 64 characters from 0-9, a-z, A-Z, '-' and '_' pass, so no dot or slash can reach a
  // path built from an id.
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_md5(std::string_view s) {
  // Upper-case hex is refused, so each digest has exactly one accepted spelling.
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {
struct ExtType {
  const char* ext;
  const char* type;
};
// Both valid_ext and content_type_for_ext scan this table linearly and compare case-sensitively,
// so "MP3" is not accepted.
constexpr std::array<ExtType, 13> kExts{{
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"flac", "audio/flac"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"srt", "application/x-subrip"},
    {"wave", "application/octet-stream"},
}};
}  // namespace

bool valid_ext(std::string_view s) {
  for (auto& e : kExts)
    if (s == e.ext) return true;
  return false;
}

const char* content_type_for_ext(std::string_view ext) {
  for (auto& e : kExts)
    if (ext == e.ext) return e.type;
  return "application/octet-stream";
}

bool valid_object_name(std::string_view s) {
  auto dot = s.find('.');
  // find returns the first dot, and it must sit at index 32, right after the digest. Everything
  // after it must match a listed extension exactly, so a name with a second dot, such as "<32
  // hex>.a.mp3", fails.
  return dot == 32 && valid_md5(s.substr(0, 32)) && valid_ext(s.substr(33));
}

namespace {
// Decodes one UTF-8 code point; returns false on malformed input.
bool next_code_point(std::string_view s, size_t& i, uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte decides the count of continuation bytes: 0xxxxxxx takes 0, 110xxxxx takes 1,
  // 1110xxxx takes 2 and 11110xxx takes 3. A stray continuation byte or anything from 0xF8 up
  // gives -1.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // Every continuation byte must lie inside s, so a sequence cut off at the end is refused instead
  // of being read past the end.
  if (extra < 0 || i + extra >= s.size()) return false;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
  // four.
  cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += extra + 1;
  return true;
}

// Characters that do not show but change what is shown: C0/C1 controls, line separators, and
// the direction embeddings, overrides and isolates that can make a name read as another.
bool is_invisible_control(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool is_space(uint32_t cp) {
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0x3000 || cp == 0xA0 ||
         cp == 0xFEFF;
}
}  // namespace

std::optional<std::string> clean_name(std::string_view raw, size_t max_code_points) {
  // Collect code points with their byte offsets so that trimming keeps valid UTF-8.
  struct Cp {
    uint32_t cp;
    size_t begin, end;
  };
  std::vector<Cp> cps;
  for (size_t i = 0; i < raw.size();) {
    size_t begin = i;
    uint32_t cp = 0;
    if (!next_code_point(raw, i, cp)) return std::nullopt;
    cps.push_back({cp, begin, i});
  }
  size_t first = 0, last = cps.size();
  while (first < last && is_space(cps[first].cp)) ++first;
  while (last > first && is_space(cps[last - 1].cp)) --last;
  // Length is counted after trimming and in code points, so "  ab " passes with a maximum of 2. A
  // name of only white space leaves first == last and is refused.
  if (first == last || last - first > max_code_points) return std::nullopt;
  for (size_t k = first; k < last; ++k)
    if (is_invisible_control(cps[k].cp)) return std::nullopt;
  // Slices bytes from the start of the first kept code point to the end of the last one, so the
  // result is the original bytes and not a re-encoding.
  return std::string(raw.substr(cps[first].begin, cps[last - 1].end - cps[first].begin));
}

bool valid_phone(std::string_view s) {
  if (s.size() != 11 || s[0] != '1') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string percent_decode(std::string_view s, bool* ok) {
  std::string out;
  *ok = true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    auto val = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Two hex digits must follow each '%'. A trailing "%", a "%4" or a "%zz" fails the whole
    // string, and the partial output is dropped.
    if (i + 2 >= s.size() || val(s[i + 1]) < 0 || val(s[i + 2]) < 0) {
      *ok = false;
      return {};
    }
    // The decoded byte may be anything, including NUL, '/' or a lone non-UTF-8 byte; this function
    // does not check it.
    out += static_cast<char>(val(s[i + 1]) * 16 + val(s[i + 2]));
    i += 2;
  }
  return out;
}

// Only these four characters are replaced. '&' is escaped like the others, so an input already
// holding "&amp;" comes out as "&amp;amp;".
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kvc
