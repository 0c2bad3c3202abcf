// General file services: text and binary files anywhere, folders, temporary export folders,
// showing a file in the file manager.
#pragma once

#include <string>
#include <vector>

#include <system_error>

#include "bridge.hpp"

namespace kv::cmd {

// A failure about one path, in the form every file command reports it: "path: reason".
Answer path_error(const std::string& path, const std::error_code& ec);

Answer write_text(const std::string& path, const std::string& content);
Answer read_text(const std::string& path);
Answer read_file(const std::string& path);
Answer file_info(const std::string& path);
// One file_info answer per path, in order: one round trip for a whole draft's files.
Answer file_infos(const std::vector<std::string>& paths);
Answer make_dir(const std::string& path);
Answer remove_empty_dir(const std::string& path);
Answer remove_file(const std::string& path);
Answer make_temp_dir();
Answer remove_temp_dir(const std::string& path);
Answer reveal_file(const std::string& path);

}  // namespace kv::cmd
