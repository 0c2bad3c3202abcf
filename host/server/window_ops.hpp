// What the page may ask of its window at POST /win/<op>. The window shell implements it with GTK;
// browser mode with no window at all (dialogs answered from a script).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge.hpp"

namespace kv {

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
  std::string kind = "info";         // "info" | "warning" | "error"
  std::vector<std::string> buttons;  // empty: one "确定" button
};

// The window as the page may use it. Each operation is a small function of the implementation;
// which name reaches which function is decided once, by `call_window_op`'s table.
class WindowOps {
 public:
  using Done = std::function<void(Answer)>;
  virtual ~WindowOps() = default;

  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void set_fullscreen(bool on) = 0;
  // Asks to close: the page hears `window-close-requested` and decides.
  virtual void close() = 0;
  // Ends the window for real.
  virtual void destroy() = 0;
  virtual void start_drag() = 0;
  virtual bool is_maximized() = 0;
  virtual bool is_fullscreen() = 0;
  // Dialogs answer through `done` once the user has chosen; other calls are served meanwhile.
  virtual void open_dialog(const OpenDialogArgs& a, Done done) = 0;
  virtual void save_dialog(const SaveDialogArgs& a, Done done) = 0;
  virtual void message_dialog(const MessageDialogArgs& a, Done done) = 0;
};

bool is_window_op(const std::string& op);
std::string unknown_op_error(const std::string& op);

// Runs the operation named `op` with the page's JSON arguments. Runs on the serialising
// executor; `done` is called exactly once, possibly later (a dialog answers when the user has
// chosen). An unknown name answers the error at once.
void call_window_op(WindowOps& w, const std::string& op, const Json& args, WindowOps::Done done);

// Lenient readers: a missing or mistyped optional key takes its default.
bool json_flag(const Json& j, const char* key);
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

  void minimize() override {}
  void maximize() override {}
  void unmaximize() override {}
  void toggle_maximize() override {}
  void set_fullscreen(bool) override {}
  void close() override { emit_("window-close-requested", Json::object()); }
  void destroy() override {}
  void start_drag() override {}
  bool is_maximized() override { return false; }
  bool is_fullscreen() override { return false; }
  void open_dialog(const OpenDialogArgs&, Done done) override;
  void save_dialog(const SaveDialogArgs&, Done done) override;
  void message_dialog(const MessageDialogArgs&, Done done) override;

 private:
  Json next_dialog_answer();

  Emit emit_;
  std::mutex mu_;
  std::optional<Json> script_;
  std::size_t next_ = 0;
};

}  // namespace kv
