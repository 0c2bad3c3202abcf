#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvc {

// What the front needs to know about a request head before a worker sees it.
struct HeadInfo {
  size_t head_bytes = 0;        // through the blank line that ends the head
  uint64_t content_length = 0;  // 0 when absent
  bool streamed = false;        // a body of unknown length, or one the client sends on request
  bool malformed = false;       // lengths that disagree: refused rather than guessed at
  std::string forwarded_for;    // the last X-Forwarded-For entry, as a proxy appends it
};

// Finds the end of the request head at the start of `buf`; nothing while it is incomplete.
std::optional<HeadInfo> scan_head(std::string_view buf);

}  // namespace kvc
