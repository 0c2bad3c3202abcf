#pragma once
#include <cstddef>
#include <string_view>

namespace kvc {

struct JsonLimits {
  size_t max_bytes;
  int max_depth;
  size_t max_values;
};

// Watches a JSON text while it arrives, before anything parses it: its size, its nesting depth
// and how many values it holds. A body that breaks a limit is given up at that byte, so it never
// costs more memory or parsing than the limits allow. It does not check the syntax (the parser
// does that afterwards, on a text known to be within the limits).
class JsonGuard {
 public:
  enum class Verdict { Within, TooLarge, TooComplex };
  explicit JsonGuard(JsonLimits limits) : limits_(limits) {}

  // Takes the next piece; once a limit is broken the verdict stays.
  Verdict feed(std::string_view piece);
  Verdict verdict() const { return verdict_; }

 private:
  JsonLimits limits_;
  Verdict verdict_ = Verdict::Within;
  size_t bytes_ = 0;
  size_t values_ = 1;  // the outermost value
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace kvc
