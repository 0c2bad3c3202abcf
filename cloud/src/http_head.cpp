#include "http_head.hpp"

#include <charconv>

namespace kvc {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Seen {
  bool length = false;
  bool coding = false;
};

void take_header(std::string_view name, std::string_view value, HeadInfo& info, Seen& seen) {
  if (same_name(name, "Content-Length")) {
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // Two different lengths, or one that is not a number, could be read two ways.
    if (ec != std::errc() || end != value.data() + value.size() ||
        (seen.length && n != info.content_length))
      info.malformed = true;
    info.content_length = n;
    seen.length = true;
  } else if (same_name(name, "Transfer-Encoding")) {
    info.streamed = true;
    seen.coding = true;
  } else if (same_name(name, "Expect")) {
    info.streamed = true;  // the client waits for "100 Continue" before sending the body
  } else if (same_name(name, "X-Forwarded-For")) {
    auto comma = value.rfind(',');
    info.forwarded_for = std::string(trim(comma == value.npos ? value : value.substr(comma + 1)));
  }
}

}  // namespace

std::optional<HeadInfo> scan_head(std::string_view buf) {
  auto end = buf.find("\r\n\r\n");
  if (end == buf.npos) return std::nullopt;
  HeadInfo info;
  info.head_bytes = end + 4;
  Seen seen;
  auto line_start = buf.find("\r\n");  // past the request line
  while (line_start < end) {
    line_start += 2;
    auto line_end = buf.find("\r\n", line_start);
    auto line = buf.substr(line_start, line_end - line_start);
    auto colon = line.find(':');
    if (colon != line.npos)
      take_header(line.substr(0, colon), trim(line.substr(colon + 1)), info, seen);
    line_start = line_end;
  }
  // A length and a transfer coding together are the classic way to make two readers disagree.
  if (seen.length && seen.coding) info.malformed = true;
  return info;
}

}  // namespace kvc
