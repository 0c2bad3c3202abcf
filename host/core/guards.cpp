/*
 * Judges a path text against a root, then opens the way to the entry it names. The text checks
 * split components at both "/" and "\"; below_root also splits at "/" alone and refuses any
 * disagreement between the two. The components it returns, not the text, drive open_entry, which
 * walks down from the root with openat calls that refuse links and may create missing folders.
 * guard_path runs both steps in that order and turns the outcome into a Verdict.
 */
#include "guards.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kv {

namespace fs = std::filesystem;

// Returns views into `text`, so the text must outlive them. For example, "/a//b\c/" gives a, b and
// c, and a text of only separators gives none.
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

// O_NOFOLLOW together with O_DIRECTORY makes openat fail on a link instead of entering it.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_absolute_text(std::string_view t) {
  return !t.empty() && (t[0] == '/' || t[0] == '\\');
}

// Does `p` begin with all of `r`'s components?
template <typename A, typename B>
bool prefix_of(const std::vector<A>& r, const std::vector<B>& p) {
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (std::string_view(r[i]) != std::string_view(p[i])) return false;
  }
  return true;
}

// The components as the kernel separates them: at "/" only.
std::vector<std::string> kernel_components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::error_code errno_code(int e) {
  return {e, std::generic_category()};
}

}  // namespace

// Whole components are compared, so "/a/bc" is not under "/a/b". An absolute text never matches a
// relative one.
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
  // Any two dots in a row count, even inside a name such as "x..y".
  return text.find("..") != std::string_view::npos;
}

std::optional<std::vector<std::string>> below_root(const fs::path& root, std::string_view path,
                                                   bool direct_child) {
  const std::string r = root.string();
  if (has_double_dot(path) || !root.is_absolute() || path.empty() || path[0] != '/') return {};
  if (direct_child ? !parent_equals(path, r) : !path_starts_with(path, r)) return {};
  // The text rule splits at "\" too, but the kernel does not. With root "/r", the text "/r\x"
  // passes parent_equals as r, x, yet it is the single kernel component "r\x", which is not under
  // r, so it is refused here.
  const auto rparts = kernel_components(r);
  auto parts = kernel_components(path);
  if (!prefix_of(rparts, parts)) return {};
  std::vector<std::string> below(std::make_move_iterator(parts.begin() + rparts.size()),
                                 std::make_move_iterator(parts.end()));
  for (const auto& c : below) {
    // A "." names the folder itself: "/r/." passes parent_equals as r, ".", yet it means the root.
    if (c == ".") return {};
  }
  if (direct_child && below.size() != 1) return {};
  return below;
}

bool draft_dir_ok(const fs::path& root, std::string_view path) {
  return below_root(root, path, true).has_value();
}

bool inside_root_ok(const fs::path& root, std::string_view path) {
  return below_root(root, path, false).has_value();
}

bool is_link_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

Reach open_entry(const fs::path& root, const std::vector<std::string>& below, bool make_missing,
                 GuardedEntry& out, std::error_code& ec) {
  for (const auto& c : below) {
    if (c.find('\0') != std::string::npos) {  // a NUL would cut the name short in the call
      ec = errno_code(EINVAL);
      return Reach::Failed;
    }
  }
  // With no components the entry is the root itself, so the walk starts at the root's parent and
  // takes the root's file name.
  const bool itself = below.empty();
  const fs::path start = itself ? root.parent_path() : root;
  UniqueFd dir(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    ec = errno_code(errno);
    return Reach::Failed;
  }
  // The last component is never opened; callers reach it through *at calls on the returned folder.
  for (std::size_t i = 0; i + 1 < below.size(); ++i) {
    const char* name = below[i].c_str();
    UniqueFd next(::openat(dir.get(), name, kDirFlags));
    if (!next && errno == ENOENT && make_missing) {
      // EEXIST means the folder appeared in the meantime, so it is opened anyway; that openat
      // still refuses a link.
      if (::mkdirat(dir.get(), name, 0777) == 0 || errno == EEXIST)
        next.reset(::openat(dir.get(), name, kDirFlags));
    }
    if (!next) {
      // errno is saved first because the fstatat in is_link_at may overwrite it. A link found here
      // leaves `ec` unset.
      const int e = errno;
      if (is_link_at(dir.get(), below[i])) return Reach::ThroughLink;
      ec = errno_code(e);
      return Reach::Failed;
    }
    dir = std::move(next);
  }
  out.dir = std::move(dir);
  out.name = itself ? root.filename().string() : below.back();
  return Reach::Ok;
}

Guarded guard_path(const fs::path& root, std::string_view path, GuardRule rule, bool make_missing) {
  Guarded g;
  const auto below = below_root(root, path, rule == GuardRule::DirectChild);
  // The default verdict Refused is returned for a refused text, with no entry opened. InsideOrRoot
  // accepts an empty `below` (the root itself); Inside does not.
  if (!below || (rule == GuardRule::Inside && below->empty())) return g;
  switch (open_entry(root, *below, make_missing, g.entry, g.ec)) {
    case Reach::Ok:
      g.verdict = Verdict::Ok;
      break;
    case Reach::ThroughLink:
      g.verdict = Verdict::Refused;
      break;
    case Reach::Failed:
      g.verdict = Verdict::Failed;
      break;
  }
  return g;
}

}  // namespace kv
