// The guards that keep destructive commands inside their roots.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Components of a path text, "/" and "\" both separating; empty components dropped.
std::vector<std::string_view> path_components(std::string_view text);

// Component-wise comparisons on the texts alone: no links resolved, letter case significant.
bool path_starts_with(std::string_view path, std::string_view root);
bool parent_equals(std::string_view path, std::string_view root);
bool has_double_dot(std::string_view text);

// The same questions asked of the file system: with every link in the folders above the last
// component resolved, does `path` still lie inside `root` (or, with direct_child, directly in it)?
// A "\" is an ordinary name character here, so a text that only looks inside by its backslashes
// fails this check.
bool resolves_inside(const std::filesystem::path& root, std::string_view path, bool direct_child);

// Draft-directory guard: a direct child of the drafts root, no "..".
bool draft_dir_ok(const std::filesystem::path& root, std::string_view path);
// Inside-drafts guard: under the drafts root, no "..".
bool inside_root_ok(const std::filesystem::path& root, std::string_view path);

}  // namespace kv
