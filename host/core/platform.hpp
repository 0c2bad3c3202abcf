// The few things the commands need from the desktop, behind one seam so that the commands stay
// testable without a session bus or a file manager.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kv {

// A per-user folder, or the reason it cannot be named.
struct FolderResult {
  std::filesystem::path path;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Reads an environment variable; a value that is not valid UTF-8 counts as not set.
std::optional<std::string> env_text(const char* name);

// $XDG_DATA_HOME/com.kestavo.cut (default ~/.local/share/com.kestavo.cut); not created.
FolderResult app_data_dir();
// $XDG_CACHE_HOME/com.kestavo.cut (default ~/.cache/com.kestavo.cut); not created.
FolderResult cache_dir();
// The XDG videos folder, else the home folder.
std::string videos_dir();

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Asks the file manager to show (select) the items; an error text, or empty on success.
  virtual std::string show_items(const std::string& file_uri) = 0;
  // Opens an address with the desktop's default handler; an error text, or empty on success.
  virtual std::string open_uri(const std::string& uri) = 0;
};

// The desktop in use; tests replace it with a recording fake.
Desktop& desktop();
void set_desktop_for_tests(std::unique_ptr<Desktop> d);

// file:// address of an absolute path, percent-encoded over its bytes.
std::string file_uri(const std::string& absolute_path);

}  // namespace kv
