// Listings of the drafts root written straight into a streamed answer: each folder's files are
// read into one reused buffer and quoted into the answer, never parsed or held whole.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "bridge.hpp"
#include "json_text.hpp"

namespace kv {

namespace fs = std::filesystem;

// Appends one folder's entry to `out` (a JSON object, from "{" to "}"), or nothing when the
// folder is no draft. `text` is scratch room for reading files.
using EntryWriter = std::function<void(const fs::path& dir, TextBuffer& text, TextBuffer& out)>;

// The drafts root (resolved and created) listed one level deep, in the order the file system
// gives, as a streamed JSON array of the entries `entry` writes. Folders whose names are not
// UTF-8 are left out: the page would send such a name back as other text.
Answer stream_listing(EntryWriter entry);

// Reads a whole regular file into `buf`, replacing what it held.
std::error_code read_into(const fs::path& p, TextBuffer& buf, struct stat& st);

// `{"dir":"…"` — the start of an entry.
void begin_entry(const fs::path& dir, TextBuffer& out);
// `,"cloud":…,"trash":…` — each the file's text, or null when missing or not UTF-8.
void append_companions(const fs::path& dir, TextBuffer& scratch, TextBuffer& out);

}  // namespace kv
