#include "warmup.hpp"

// MERGE: the media commands bring kv::start_encoder_warmup() (encoders.hpp). Until they land the
// weak declaration resolves to null and the warm-up is skipped; afterwards it resolves to the
// executable's definition. Replace with `#include "encoders.hpp"` and a direct call then.
namespace kv {
[[gnu::weak]] void start_encoder_warmup();
}  // namespace kv

namespace kv::shell {

void start_warmup() {
  if (&kv::start_encoder_warmup != nullptr) kv::start_encoder_warmup();
}

}  // namespace kv::shell
