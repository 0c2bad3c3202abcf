// What the page may ask of its window and of the desktop at POST /win/<op>. The window shell
// implements it with GTK; browser mode with no window at all (dialogs answered from a script).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge.hpp"

namespace kv {

class WindowOps {
 public:
  using Done = std::function<void(Answer)>;
  virtual ~WindowOps() = default;
  // Runs on the serialising executor. `done` is called exactly once, possibly later: a dialog
  // answers when the user has chosen, and other calls keep being served meanwhile.
  virtual void call(const std::string& op, const Json& args, Done done) = 0;
};

// The operations a window implements; the desktop services (videos_dir, open_url) are answered
// by the server itself.
bool is_window_op(const std::string& op);
std::string unknown_op_error(const std::string& op);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogArgs {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::string default_path;
};

struct SaveDialogArgs {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;
};

struct MessageDialogArgs {
  std::string title;
  std::string message;
  std::string kind = "info";  // "info" | "warning" | "error"
  std::vector<std::string> buttons;  // empty: one "确定" button
};

// Lenient readers: a missing or mistyped optional key takes its default.
OpenDialogArgs open_dialog_args(const Json& j);
SaveDialogArgs save_dialog_args(const Json& j);
MessageDialogArgs message_dialog_args(const Json& j);

// Browser mode: no window. Window changes do nothing, queries answer false, a close request
// comes back to the page as an event, and dialogs answer from the JSON array in the file named by
// KVCUT_DIALOG_SCRIPT, one element per dialog, in order (null once it is used up).
class BrowserWindow final : public WindowOps {
 public:
  using Emit = std::function<void(const std::string&, const Json&)>;
  explicit BrowserWindow(Emit emit) : emit_(std::move(emit)) {}
  void call(const std::string& op, const Json& args, Done done) override;

 private:
  Json next_dialog_answer();

  Emit emit_;
  std::mutex mu_;
  std::optional<Json> script_;
  std::size_t next_ = 0;
};

}  // namespace kv
