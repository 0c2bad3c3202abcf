/*
 * Dispatches window operations by name through a table whose rows turn JSON arguments into calls
 * on a WindowOps and answer through a Done callback. Helpers convert JSON into dialog argument
 * structs, treating ill-typed fields as absent. BrowserWindow answers every dialog from scripted
 * JSON answers, read once from the file that KVCUT_DIALOG_SCRIPT names.
 */
#include "window_ops.hpp"

#include "fsops.hpp"
#include "platform.hpp"

namespace kv {

namespace {

// Missing keys, non-objects and non-string values all read as an empty string, so callers cannot
// tell them apart.
std::string str(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> strings(const Json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// A filter whose extensions are missing or hold no strings is dropped, since non-string entries
// are skipped first.
std::vector<FileFilter> filters(const Json& j) {
  std::vector<FileFilter> out;
  if (!j.is_object() || !j.contains("filters") || !j["filters"].is_array()) return out;
  for (const auto& f : j["filters"]) {
    if (!f.is_object()) continue;
    FileFilter ff{str(f, "name"),
                  f.contains("extensions") ? strings(f["extensions"]) : std::vector<std::string>{}};
    if (!ff.extensions.empty()) out.push_back(std::move(ff));
  }
  return out;
}

}  // namespace

bool json_flag(const Json& j, const char* key) {
  if (!j.is_object()) return false;
  auto it = j.find(key);
  // True only for a JSON boolean true, so the string "true" or the number 1 reads as false.
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string unknown_op_error(const std::string& op) {
  return "未知的窗口操作: " + op;
}

OpenDialogArgs open_dialog_args(const Json& j) {
  return {str(j, "title"), filters(j), json_flag(j, "multiple"), json_flag(j, "directory"),
          str(j, "defaultPath")};
}

SaveDialogArgs save_dialog_args(const Json& j) {
  return {str(j, "title"), filters(j), str(j, "defaultPath")};
}

MessageDialogArgs message_dialog_args(const Json& j) {
  MessageDialogArgs a;
  a.title = str(j, "title");
  a.message = str(j, "message");
  // Any other kind, an absent one included, leaves the struct's default.
  if (auto k = str(j, "kind"); k == "warning" || k == "error") a.kind = k;
  if (j.is_object() && j.contains("buttons")) a.buttons = strings(j["buttons"]);
  return a;
}

namespace {

using Done = WindowOps::Done;

// The member function is a template argument, so each instantiation is a plain function that fits
// OpRow::run and can sit in the constexpr table.
template <void (WindowOps::*F)()>
void act(WindowOps& w, const Json&, Done done) {
  (w.*F)();
  done(Answer::ok());
}

template <bool (WindowOps::*F)()>
void query(WindowOps& w, const Json&, Done done) {
  done(Answer::ok((w.*F)()));
}

struct OpRow {
  const char* name;
  void (*run)(WindowOps&, const Json&, Done);
};

// Every window operation, named once. Changes and queries answer at once; dialogs when chosen.
constexpr OpRow kWindowOps[] = {
    {"minimize", act<&WindowOps::minimize>},
    {"maximize", act<&WindowOps::maximize>},
    {"unmaximize", act<&WindowOps::unmaximize>},
    {"toggle_maximize", act<&WindowOps::toggle_maximize>},
    {"set_fullscreen",
     [](WindowOps& w, const Json& a, Done done) {
       w.set_fullscreen(json_flag(a, "fullscreen"));
       done(Answer::ok());
     }},
    {"close", act<&WindowOps::close>},
    // The page hears the answer before the window goes.
    {"destroy",
     [](WindowOps& w, const Json&, Done done) {
       done(Answer::ok());
       w.destroy();
     }},
    {"start_drag", act<&WindowOps::start_drag>},
    {"is_maximized", query<&WindowOps::is_maximized>},
    {"is_fullscreen", query<&WindowOps::is_fullscreen>},
    {"open_dialog",
     [](WindowOps& w, const Json& a, Done done) { w.open_dialog(open_dialog_args(a), done); }},
    {"save_dialog",
     [](WindowOps& w, const Json& a, Done done) { w.save_dialog(save_dialog_args(a), done); }},
    {"message_dialog", [](WindowOps& w, const Json& a,
                          Done done) { w.message_dialog(message_dialog_args(a), done); }},
};

// A linear, exact, case-sensitive scan. The table's names are all distinct.
const OpRow* find_op(const std::string& op) {
  for (const OpRow& row : kWindowOps)
    if (op == row.name) return &row;
  return nullptr;
}

}  // namespace

bool is_window_op(const std::string& op) {
  return find_op(op) != nullptr;
}

void call_window_op(WindowOps& w, const std::string& op, const Json& args, Done done) {
  const OpRow* row = find_op(op);
  // An unknown name still calls done, with a failure, so the caller always gets an answer.
  if (!row) return done(Answer::fail(unknown_op_error(op)));
  row->run(w, args, std::move(done));
}

Json BrowserWindow::next_dialog_answer() {
  std::lock_guard lock(mu_);
  // The script is loaded on the first call only, under the lock. With no variable or an empty one,
  // it stays an empty array.
  if (!script_) {
    script_ = Json::array();
    if (auto file = env_text("KVCUT_DIALOG_SCRIPT"); file && !file->empty()) {
      std::string text;
      if (!read_all(*file, text)) {
        // Parsing without exceptions: bad text yields a value that is not an array, leaving the
        // empty script.
        Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_array()) script_ = std::move(parsed);
      }
    }
  }
  // Each call takes the next answer in order, and once they run out every dialog answers null.
  if (next_ >= script_->size()) return nullptr;
  return (*script_)[next_++];
}

// The dialog arguments are ignored, and only the script decides the answer.
void BrowserWindow::open_dialog(const OpenDialogArgs&, Done done) {
  done(Answer::ok(next_dialog_answer()));
}
void BrowserWindow::save_dialog(const SaveDialogArgs&, Done done) {
  done(Answer::ok(next_dialog_answer()));
}
void BrowserWindow::message_dialog(const MessageDialogArgs&, Done done) {
  done(Answer::ok(next_dialog_answer()));
}

}  // namespace kv
