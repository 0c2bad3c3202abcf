/*
 * Removes and copies folder trees through descriptors and the *at calls. Entries are listed from a
 * duplicate of the folder's descriptor and classified without following links before being opened.
 * Removal and copying both recurse depth-first and stop at the first error. copy_contents moves
 * file bytes in 64 KiB pieces, for copy_file_at and for callers that open their target with
 * open_copy_target_at.
 */
#include "tree_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fsops.hpp"

namespace kv {

namespace {

// O_NOFOLLOW makes opening a link fail instead of entering what it points to; O_DIRECTORY refuses
// anything that is not a folder.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kCopyChunk = 1 << 16;

std::error_code errno_code(int e) {
  return {e, std::generic_category()};
}

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirClose>;

// An enumeration of the folder open as `dir` (its own descriptor stays open and usable).
DirHandle enumerate(int dir, std::error_code& ec) {
  // fdopendir takes over the descriptor it is given, so a duplicate is handed to it and `dir`
  // stays open; the copy is released only on success, so a failed fdopendir still closes it.
  UniqueFd copy(::dup(dir));
  if (copy) {
    DIR* d = ::fdopendir(copy.get());
    if (d) {
      // The duplicate shares the folder's read position, so the listing is rewound to start at the
      // first entry even if this folder was read before.
      copy.release();
      ::rewinddir(d);
      return DirHandle(d);
    }
  }
  ec = last_error();
  return nullptr;
}

bool dot_entry(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

// Calls `each` with every entry name of `dir` until it returns an error.
template <typename F>
std::error_code for_each_entry(int dir, F each) {
  std::error_code ec;
  DirHandle d = enumerate(dir, ec);
  if (!d) return ec;
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) return errno ? last_error() : std::error_code{};
    if (dot_entry(e->d_name)) continue;
    if (auto err = each(std::string(e->d_name))) return err;
  }
}

std::error_code copy_link_at(int from, const std::string& name, int to) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlinkat(from, name.c_str(), target.data(), target.size());
  if (n < 0) return last_error();
  // A result that fills the whole 4096-byte buffer may be cut short, so it is refused rather than
  // creating a shortened link.
  if (static_cast<std::size_t>(n) == target.size()) return errno_code(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(n));
  if (::symlinkat(target.c_str(), to, name.c_str()) != 0) return last_error();
  return {};
}

std::error_code copy_file_at(int from, const std::string& name, int to) {
  std::error_code ec;
  struct stat st {};
  UniqueFd in = open_regular_at(from, name.c_str(), O_RDONLY | O_NOFOLLOW, ec, &st);
  if (!in) return ec;
  // O_EXCL fails when the name already exists; the new file takes the source's permission bits.
  UniqueFd out(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        st.st_mode & 0777));
  if (!out) return last_error();
  if (auto ec = copy_contents(in.get(), out.get())) return ec;
  // A failure to close is reported, since a delayed write error can show up only there.
  if (::close(out.release()) != 0) return last_error();
  return {};
}

}  // namespace

std::error_code copy_contents(int in, int out) {
  // Truncating first drops old bytes beyond what is written; `in` is read from its current offset,
  // so only its rest is copied.
  if (::ftruncate(out, 0) != 0) return last_error();
  auto buffer = std::make_unique<char[]>(kCopyChunk);
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), kCopyChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return {};
    if (auto ec = write_fully(out, std::string_view(buffer.get(), static_cast<std::size_t>(n))))
      return ec;
  }
}

UniqueFd open_copy_target_at(int dir, const std::string& name, std::error_code& ec) {
  return open_regular_at(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, ec);
}

std::error_code remove_tree_at(int dir, const std::string& name) {
  if (::unlinkat(dir, name.c_str(), 0) == 0) return {};
  // Unlinking a folder without AT_REMOVEDIR fails with EISDIR or EPERM; only those two errors lead
  // on to treating `name` as a folder.
  if (errno != EISDIR && errno != EPERM) return last_error();
  UniqueFd sub(::openat(dir, name.c_str(), kDirFlags));
  if (!sub) return last_error();
  if (auto ec = for_each_entry(sub.get(),
                               [&](const std::string& n) { return remove_tree_at(sub.get(), n); }))
    return ec;
  // The folder goes only after all its entries; a failure inside returns first and leaves it in
  // place.
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return last_error();
  return {};
}

std::error_code copy_tree_at(int from, int to_dir, const std::string& name) {
  // mkdirat fails with EEXIST when `name` exists, so a copy never merges into an existing folder.
  if (::mkdirat(to_dir, name.c_str(), 0777) != 0) return last_error();
  UniqueFd to(::openat(to_dir, name.c_str(), kDirFlags));
  if (!to) return last_error();
  return for_each_entry(from, [&](const std::string& n) -> std::error_code {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so links are recreated rather than followed.
    if (::fstatat(from, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    if (S_ISLNK(st.st_mode)) return copy_link_at(from, n, to.get());
    if (!S_ISDIR(st.st_mode)) return copy_file_at(from, n, to.get());
    // A folder replaced by a link since fstatat fails to open here instead of being entered.
    UniqueFd sub(::openat(from, n.c_str(), kDirFlags));
    if (!sub) return last_error();
    return copy_tree_at(sub.get(), to.get(), n);
  });
}

}  // namespace kv
