/*
 * Turns a Range header into byte spans of a file of known size in two passes. First every
 * comma-separated item is parsed, and one bad item or more than kMaxSpans items makes the whole
 * header ignored. Only then are the specs resolved against the size, dropping those that select
 * nothing.
 */
#include "ranges.hpp"

#include <charconv>
#include <optional>

#include "textutil.hpp"

namespace kv::http {

namespace {

// More spans than this in one header is a request to amplify the answer, not a media player.
constexpr std::size_t kMaxSpans = 64;

// Digits only: from_chars on an unsigned type takes no sign, and a value too large for 64 bits
// fails instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Spec {
  std::optional<std::uint64_t> first, last;
};

std::optional<Spec> parse_spec(std::string_view s) {
  const auto dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  Spec spec;
  const auto a = trim(s.substr(0, dash));
  const auto b = trim(s.substr(dash + 1));
  if (!a.empty() && !(spec.first = number(a))) return std::nullopt;
  if (!b.empty() && !(spec.last = number(b))) return std::nullopt;
  if (!spec.first && !spec.last) return std::nullopt;
  // "5-3" is a syntax error, not an empty span, so it makes the whole header ignored.
  if (spec.first && spec.last && *spec.last < *spec.first) return std::nullopt;
  return spec;
}

// The span a valid spec selects in a file of `size` bytes, if any.
std::optional<ByteSpan> resolve(const Spec& s, std::uint64_t size) {
  if (size == 0) return std::nullopt;
  if (!s.first) {  // suffix: the last N bytes
    if (*s.last == 0) return std::nullopt;
    // With size 1000, "-500" gives 500..999 and "-2000" gives the whole file 0..999, while "-0"
    // asks for nothing and is dropped.
    return ByteSpan{*s.last >= size ? 0 : size - *s.last, size - 1};
  }
  if (*s.first >= size) return std::nullopt;
  // With size 1000, "900-2000" is clipped to 900..999 and "1000-" is dropped.
  return ByteSpan{*s.first, s.last && *s.last < size ? *s.last : size - 1};
}

}  // namespace

RangePlan plan_ranges(std::string_view header, std::uint64_t size) {
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return {};
  std::string_view list = header.substr(6);
  std::vector<Spec> specs;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto item = trim(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (item.empty()) continue;
    auto spec = parse_spec(item);
    if (!spec || specs.size() == kMaxSpans) return {};
    specs.push_back(*spec);
  }
  if (specs.empty()) return {};
  RangePlan plan;
  for (const Spec& s : specs)
    if (auto span = resolve(s, size)) plan.spans.push_back(*span);
  // Spans are neither sorted nor merged, so overlapping or repeated specs stay as asked, and an
  // empty file makes every spec unsatisfiable.
  plan.kind = plan.spans.empty() ? RangePlan::Kind::Unsatisfiable : RangePlan::Kind::Partial;
  return plan;
}

}  // namespace kv::http
