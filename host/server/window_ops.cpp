#include "window_ops.hpp"

#include <array>

#include "fsops.hpp"
#include "platform.hpp"

namespace kv {

namespace {

constexpr std::array<const char*, 13> kWindowOps{
    "minimize", "maximize",      "unmaximize",   "toggle_maximize", "set_fullscreen",
    "close",    "destroy",       "start_drag",   "is_maximized",    "is_fullscreen",
    "open_dialog", "save_dialog", "message_dialog"};

std::string str(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& j, const char* key) {
  if (!j.is_object()) return false;
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> strings(const Json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

std::vector<FileFilter> filters(const Json& j) {
  std::vector<FileFilter> out;
  if (!j.is_object() || !j.contains("filters") || !j["filters"].is_array()) return out;
  for (const auto& f : j["filters"]) {
    if (!f.is_object()) continue;
    FileFilter ff{str(f, "name"), f.contains("extensions") ? strings(f["extensions"]) : std::vector<std::string>{}};
    if (!ff.extensions.empty()) out.push_back(std::move(ff));
  }
  return out;
}

}  // namespace

bool is_window_op(const std::string& op) {
  for (const char* o : kWindowOps)
    if (op == o) return true;
  return false;
}

std::string unknown_op_error(const std::string& op) { return "未知的窗口操作: " + op; }

OpenDialogArgs open_dialog_args(const Json& j) {
  return {str(j, "title"), filters(j), flag(j, "multiple"), flag(j, "directory"),
          str(j, "defaultPath")};
}

SaveDialogArgs save_dialog_args(const Json& j) {
  return {str(j, "title"), filters(j), str(j, "defaultPath")};
}

MessageDialogArgs message_dialog_args(const Json& j) {
  MessageDialogArgs a;
  a.title = str(j, "title");
  a.message = str(j, "message");
  if (auto k = str(j, "kind"); k == "warning" || k == "error") a.kind = k;
  if (j.is_object() && j.contains("buttons")) a.buttons = strings(j["buttons"]);
  return a;
}

Json BrowserWindow::next_dialog_answer() {
  std::lock_guard lock(mu_);
  if (!script_) {
    script_ = Json::array();
    if (auto file = env_text("KVCUT_DIALOG_SCRIPT"); file && !file->empty()) {
      std::string text;
      if (!read_all(*file, text)) {
        Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_array()) script_ = std::move(parsed);
      }
    }
  }
  if (next_ >= script_->size()) return nullptr;
  return (*script_)[next_++];
}

void BrowserWindow::call(const std::string& op, const Json&, Done done) {
  if (op == "is_maximized" || op == "is_fullscreen") return done(Answer::ok(false));
  if (op == "close") {
    emit_("window-close-requested", Json::object());
    return done(Answer::ok());
  }
  if (op == "open_dialog" || op == "save_dialog" || op == "message_dialog")
    return done(Answer::ok(next_dialog_answer()));
  if (is_window_op(op)) return done(Answer::ok());
  done(Answer::fail(unknown_op_error(op)));
}

}  // namespace kv
