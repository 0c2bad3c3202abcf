#include "guards.hpp"

#include <system_error>

namespace kv {

namespace fs = std::filesystem;

std::vector<std::string_view> path_components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

namespace {

bool is_absolute_text(std::string_view t) {
  return !t.empty() && (t[0] == '/' || t[0] == '\\');
}

// Does `p` begin with all of `r`'s components (and is it anchored the same way)?
bool prefix_of(const std::vector<std::string_view>& r, const std::vector<std::string_view>& p) {
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return false;
  }
  return true;
}

fs::path strip_trailing_separators(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return fs::path(std::string(text));
}

// Real file-system containment: components as the kernel sees them, "\\" being a name character.
bool within(const fs::path& root, const fs::path& p, bool direct_child) {
  if (direct_child) return p.parent_path() == root;
  auto r = root.begin();
  for (auto it = p.begin(); r != root.end(); ++r, ++it) {
    if (it == p.end() || *it != *r) return false;
  }
  return true;
}

}  // namespace

bool path_starts_with(std::string_view path, std::string_view root) {
  if (is_absolute_text(path) != is_absolute_text(root)) return false;
  return prefix_of(path_components(root), path_components(path));
}

bool parent_equals(std::string_view path, std::string_view root) {
  if (is_absolute_text(path) != is_absolute_text(root)) return false;
  auto p = path_components(path);
  auto r = path_components(root);
  return p.size() == r.size() + 1 && prefix_of(r, p);
}

bool has_double_dot(std::string_view text) {
  return text.find("..") != std::string_view::npos;
}

bool resolves_inside(const fs::path& root, std::string_view path, bool direct_child) {
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path p = strip_trailing_separators(path);
  if (!p.is_absolute()) return false;
  const fs::path real_parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return false;
  if (!direct_child && (p == root || p == real_root)) return true;  // the root itself
  return within(real_root, real_parent / p.filename(), direct_child);
}

bool draft_dir_ok(const fs::path& root, std::string_view path) {
  return !has_double_dot(path) && parent_equals(path, root.string()) &&
         resolves_inside(root, path, true);
}

bool inside_root_ok(const fs::path& root, std::string_view path) {
  return !has_double_dot(path) && path_starts_with(path, root.string()) &&
         resolves_inside(root, path, false);
}

}  // namespace kv
