#include "json_guard.hpp"

namespace kvc {

JsonGuard::Verdict JsonGuard::feed(std::string_view piece) {
  if (verdict_ != Verdict::Within) return verdict_;
  bytes_ += piece.size();
  if (bytes_ > limits_.max_bytes) return verdict_ = Verdict::TooLarge;
  for (char c : piece) {
    if (in_string_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string_ = true;
        break;
      case '{':
      case '[':
        // A container holds one value more than it has commas, so counting openings and commas
        // bounds the number of values the parser would build.
        if (++depth_ > limits_.max_depth || ++values_ > limits_.max_values)
          return verdict_ = Verdict::TooComplex;
        break;
      case '}':
      case ']':
        --depth_;
        break;
      case ',':
        if (++values_ > limits_.max_values) return verdict_ = Verdict::TooComplex;
        break;
      default:
        break;
    }
  }
  return verdict_;
}

}  // namespace kvc
