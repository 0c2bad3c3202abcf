// The setup step's start of the encoder warm-up thread.
#pragma once

namespace kv::shell {

void start_warmup();

}  // namespace kv::shell
