// The MD5 digest of a file's content, the identity of a material across machines.
#pragma once

#include <string>

#include "bridge.hpp"

namespace kv::cmd {

// 32 lower-case hexadecimal digits; files of any size in constant memory.
Answer file_md5(const std::string& path);

}  // namespace kv::cmd
