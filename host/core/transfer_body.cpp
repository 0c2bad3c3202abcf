/*
 * Turns response bytes into UTF-8 text. A byte-order mark picks the decoder first; otherwise the
 * charset parameter is taken from the content type and mapped from loose web labels to iconv
 * names. iconv then decodes it with U+FFFD for bad input. Also cuts text by characters for the
 * status failure message.
 */
#include "transfer_body.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>

#include "textutil.hpp"

namespace kv::transfer {

namespace {

constexpr std::size_t kStatusTextChars = 300;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The charset parameter of a content type, lower case, quotes removed; empty when absent.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    // Each pass drops everything up to the next semicolon, so the first charset parameter wins.
    // For text/html; Charset="GBK" the parameter gives gbk.
    content_type.remove_prefix(pos + 1);
    pos = content_type.find(';');
    std::string_view param = trim(content_type.substr(0, pos));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return ascii_lower(value);
  }
  return {};
}

// Web pages label their encodings loosely; these labels mean the encodings browsers use for them.
std::string iconv_name(const std::string& label) {
  // Every GB-family label decodes as GB18030, and every Latin-1 or ASCII label as CP1252.
  static constexpr std::array<std::string_view, 10> kGb = {
      "gbk",     "gb2312",   "gb_2312",         "gb_2312-80", "x-gbk",
      "chinese", "csgb2312", "csiso58gb231280", "iso-ir-58",  "gb18030"};
  static constexpr std::array<std::string_view, 8> kLatin = {
      "iso-8859-1", "iso8859-1", "latin1", "l1", "us-ascii", "ascii", "windows-1252", "cp1252"};
  for (auto name : kGb) {
    if (label == name) return "GB18030";
  }
  for (auto name : kLatin) {
    if (label == name) return "CP1252";
  }
  return label;
}

// Only plain encoding names reach iconv; anything else is an unknown label.
bool plain_name(const std::string& label) {
  // A label containing any other sign is unknown, and decode_body reads the body as UTF-8.
  for (unsigned char c : label) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':') return false;
  }
  return true;
}

bool is_utf8_label(const std::string& label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

std::string iconv_lossy(std::string_view body, const std::string& from) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(body);
  std::string out;
  out.reserve(body.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  std::array<char, 4096> buf;
  while (in_left > 0) {
    char* o = buf.data();
    std::size_t o_left = buf.size();
    const std::size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf.data(), static_cast<std::size_t>(o - buf.data()));
    // E2BIG only means the buffer filled; its output is already appended. Any other error skips
    // one input byte and resets the converter's state.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // An invalid or truncated sequence: one replacement, then carry on after its first byte.
      out += kReplacement;
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string decode_body(std::string_view body, std::string_view content_type) {
  // A UTF-8 mark is stripped and the rest repaired; UTF-16 marks pick the byte order and are not
  // passed on. The label counts only without a mark.
  if (body.starts_with("\xEF\xBB\xBF")) return utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return iconv_lossy(body.substr(2), "UTF-16LE");
  if (body.starts_with("\xFE\xFF")) return iconv_lossy(body.substr(2), "UTF-16BE");
  const std::string label = charset_of(content_type);
  if (is_utf8_label(label) || !plain_name(label)) return utf8_lossy(body);
  return iconv_lossy(body, iconv_name(label));
}

std::string_view first_chars(std::string_view utf8, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    // Only bytes other than 10xxxxxx are counted, and the cut falls before the lead of character
    // n+1. For n = 2 and "aé b", the leads are at 0, 1 and 3, giving "aé".
    if (lead && count++ == n) return utf8.substr(0, i);
  }
  return utf8;
}

std::string status_failure(long status, std::string_view text) {
  // The status number goes inside the fixed prefix, followed by at most kStatusTextChars
  // characters of the text.
  return "下载失败（HTTP " + std::to_string(status) + "）：" +
         std::string(first_chars(text, kStatusTextChars));
}

}  // namespace kv::transfer
