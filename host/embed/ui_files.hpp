// The page's files compiled into the executable (generated at build time from ui/dist).
#pragma once

#include "assets.hpp"

namespace kv {

http::EmbeddedTable embedded_ui();

}  // namespace kv
