// The Range header of a request for a file of known size: which byte spans to send.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::http {

struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

struct RangePlan {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::vector<ByteSpan> spans;  // Partial only, in the order asked for
};

// A header that does not parse as byte ranges is ignored (the whole file is sent), as HTTP
// allows; spans that start past the end are dropped, and when none is left the request cannot
// be satisfied.
RangePlan plan_ranges(std::string_view header, std::uint64_t size);

}  // namespace kv::http
