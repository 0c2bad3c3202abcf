// The guards that keep destructive commands inside their roots.
//
// A guard works in two steps that cannot drift apart: the text is judged once and turned into the
// components below the root, and those components, not the text, name what is then touched, by
// descriptor-relative calls from the root down that follow no link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fd.hpp"

namespace kv {

// Components of a path text, "/" and "\" both separating; empty components dropped.
std::vector<std::string_view> path_components(std::string_view text);

// Component-wise comparisons on the texts alone: no links resolved, letter case significant.
bool path_starts_with(std::string_view path, std::string_view root);
bool parent_equals(std::string_view path, std::string_view root);
bool has_double_dot(std::string_view text);

// The components of `path` below `root` (none: the root itself), or nothing when the text is
// refused: it must pass the textual rule (under the root, or with `direct_child` directly in it,
// and no ".." anywhere), name the same entry when only "/" separates (a "\" is an ordinary name
// character to the kernel), and hold no "." component.
std::optional<std::vector<std::string>> below_root(const std::filesystem::path& root,
                                                   std::string_view path, bool direct_child);

// Draft-directory guard: a direct child of the drafts root, no "..".
bool draft_dir_ok(const std::filesystem::path& root, std::string_view path);
// Inside-drafts guard: under the drafts root, no "..".
bool inside_root_ok(const std::filesystem::path& root, std::string_view path);

// An entry reached from a root: the folder holding it, opened without following any link below
// the root, and its name there (never empty, "." or ".."). Use it only through *at calls on `dir`.
struct GuardedEntry {
  UniqueFd dir;
  std::string name;
};

enum class Reach { Ok, ThroughLink, Failed };

// Opens the folders named by all but the last of `below`, starting at `root` (whose own path is
// the application's and is followed as it is). A link among them gives ThroughLink; with
// `make_missing`, missing folders are created. An empty `below` is the root itself, as an entry
// of its parent folder.
Reach open_entry(const std::filesystem::path& root, const std::vector<std::string>& below,
                 bool make_missing, GuardedEntry& out, std::error_code& ec);

enum class GuardRule { DirectChild, InsideOrRoot, Inside };
enum class Verdict { Ok, Refused, Failed };

struct Guarded {
  Verdict verdict = Verdict::Refused;
  GuardedEntry entry;  // with Ok
  std::error_code ec;  // with Failed: why the way to the entry could not be opened
};

// Both steps of a guard: the text judged by below_root (Inside also refuses the root itself), then
// the way opened by open_entry, a link on it refusing the path too.
Guarded guard_path(const std::filesystem::path& root, std::string_view path, GuardRule rule,
                   bool make_missing);

// Whether `name` in the folder `dir` is a symbolic link (not followed).
bool is_link_at(int dir, const std::string& name);

}  // namespace kv
