// Removing and copying below a folder descriptor: every name is taken relative to a folder
// already opened, and no symbolic link is followed, so nothing outside can be reached.
#pragma once

#include <string>
#include <system_error>

#include "fd.hpp"

namespace kv {

// Removes `name` in `dir`: a link or file is unlinked itself, a folder with everything in it.
// What was removed before a failure stays removed.
std::error_code remove_tree_at(int dir, const std::string& name);

// Copies the folder open as `from` to a new folder `name` in `to_dir`. Links are copied as links,
// regular files as files; anything else ends the copy with an error, as does the first failure.
std::error_code copy_tree_at(int from, int to_dir, const std::string& name);

// Opens `name` in `dir` to be replaced by a copy: never through a link (ELOOP when the name is
// one) and only when it is, or will be, a regular file; nothing is truncated yet.
UniqueFd open_copy_target_at(int dir, const std::string& name, std::error_code& ec);

// Copies the rest of `in` to `out`, which is truncated first.
std::error_code copy_contents(int in, int out);

}  // namespace kv
