/*
 * Hands the shell's warm-up start to the encoder warm-up, unchanged.
 */
#include "warmup.hpp"

#include "encoders.hpp"

namespace kv::shell {

void start_warmup() {
  kv::start_encoder_warmup();
}

}  // namespace kv::shell
