/*
 * Streams a listing of the drafts root as one JSON array without holding it whole. The root's
 * entries are read one by one, and a caller-supplied EntryWriter appends each entry to a shared
 * buffer. The buffer goes to the sink in chunks of about 4 MiB. read_into, begin_entry and
 * append_companions are the pieces such writers build entries from.
 */
#include "draft_listing.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "folders.hpp"
#include "fsops.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

// Deleter for the shared_ptr below: the directory is closed when the last copy of the streamed
// callback lets go of it.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Large enough that a pipe or socket write carries a lot, small enough to stay in cache.
constexpr std::size_t kFlushBytes = 4u << 20;

void write_listing(const fs::path& root, DIR* d, const EntryWriter& entry, const AnswerSink& sink) {
  TextBuffer out, text;
  out.push_back('[');
  bool first = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!utf8_valid(name)) continue;
    const std::size_t before = out.size();
    if (!first) out.push_back(',');
    entry(root / e->d_name, text, out);
    // The writer added nothing, so only the comma (or nothing, for the first entry) is new.
    // Committing back to `before` removes that comma. Example: before=120, so the comma makes 121,
    // and 121 == 120+1 rolls it back.
    if (out.size() == before + (first ? 0 : 1)) {
      out.commit(out.view().data() + before);  // no draft there: no comma either
    } else {
      first = false;
    }
    // A sink that answers false stops the listing here, and no closing bracket is sent.
    if (out.size() >= kFlushBytes) {
      if (!sink(out.view())) return;
      out.clear();
    }
  }
  out.push_back(']');
  sink(out.view());
}

void append_companion(const fs::path& p, TextBuffer& scratch, TextBuffer& out) {
  struct stat st {};
  if (read_into(p, scratch, st) || !utf8_valid(scratch.view())) {
    out.append("null");
    return;
  }
  append_json_string(out, scratch.view());
}

}  // namespace

Answer stream_listing(EntryWriter entry) {
  FolderResult root = drafts_root();
  if (!root.ok()) return Answer::fail(root.error);
  // Shared so that every copy of the callback uses one handle.
  std::shared_ptr<DIR> d(::opendir(root.path.c_str()), DirCloser{});
  if (!d) return Answer::fail(error_text(last_error()));
  return Answer::streamed([path = root.path, d, entry = std::move(entry)](const AnswerSink& sink) {
    write_listing(path, d.get(), entry, sink);
  });
}

std::error_code read_into(const fs::path& p, TextBuffer& buf, struct stat& st) {
  std::error_code ec;
  UniqueFd f = open_regular(p, ec, &st);
  if (!f) return ec;
  buf.clear();
  std::size_t want = static_cast<std::size_t>(st.st_size) + 1;  // + 1: sees the end in one go
  for (;;) {
    char* at = buf.room(want);
    const ssize_t n = ::read(f.get(), at, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A zero read means end of file: the buffer holds exactly what was committed.
    if (n == 0) return {};
    buf.commit(at + n);
    want = std::max<std::size_t>(want, 65536);  // the file grew meanwhile
  }
}

void begin_entry(const fs::path& dir, TextBuffer& out) {
  out.append("{\"dir\":");
  const std::string name = dir.string();
  // A path that is not UTF-8 goes in lossily, so the JSON stays valid text.
  append_json_string(out, utf8_valid(name) ? name : utf8_lossy(name));
}

void append_companions(const fs::path& dir, TextBuffer& scratch, TextBuffer& out) {
  out.append(",\"cloud\":");
  append_companion(dir / "cloud.json", scratch, out);
  out.append(",\"trash\":");
  append_companion(dir / "trash.json", scratch, out);
}

}  // namespace kv
