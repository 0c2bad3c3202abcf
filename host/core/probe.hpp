// ffprobe's report on one media file, handed to the page unparsed.
#pragma once

#include <string>

#include "bridge.hpp"

namespace kv::cmd {

Answer probe(const std::string& path);

}  // namespace kv::cmd
