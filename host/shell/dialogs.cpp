/*
 * Shows GTK file choosers and message dialogs for the page, and each one answers through its
 * `done` callback once the user responds. Each function builds its dialog, then hands a
 * heap-allocated Pending to the dialog's response handler. The handler takes ownership back and
 * frees it after answering. A file chooser answers a path, an array of paths, or null when
 * cancelled; a message dialog answers the chosen button's label or null. Showing never waits: the
 * main loop keeps running until the response arrives.
 */
#include "dialogs.hpp"

#include <memory>

#include "textutil.hpp"

namespace kv::shell {

namespace {

// Carries the callback, the button labels that message-dialog response ids index into, and the
// multiple-selection flag from building a dialog to its response handler.
struct Pending {
  WindowOps::Done done;
  std::vector<std::string> buttons;
  bool multiple = false;
};

// Case-insensitive patterns, so "mp4" also offers "CLIP.MP4".
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    // Each ASCII letter becomes a bracket pair of both cases and every other character stays as it
    // is, so "mp4" gives "*.[mM][pP]4".
    if (ascii_alpha(c)) {
      p += '[';
      p += ascii_lower(c);
      p += ascii_upper(c);
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  // Each entry becomes one named filter. A bare "*" is passed unchanged so a filter can match
  // every file; any other extension becomes a case-blind glob.
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A default path names a folder (open it) or a file (preselect its name in its folder).
void apply_default(GtkFileChooser* chooser, const std::string& path, bool saving) {
  // An empty default leaves the chooser at its own starting folder.
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // Otherwise the path is split at its last slash: "/home/a/clip.mp4" opens "/home/a/" and names
  // "clip.mp4", while a bare "clip.mp4" sets no folder.
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) {
    gtk_file_chooser_set_current_folder(chooser, path.substr(0, slash + 1).c_str());
  }
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Saving proposes the name in the name field. Opening preselects the file only when the path has
  // a folder part, so a bare name does nothing there.
  if (saving)
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  else if (slash != std::string::npos)
    gtk_file_chooser_set_filename(chooser, path.c_str());
}

// Copies every selected filename and frees each string and the list. With `multiple` the page gets
// the array, possibly empty; otherwise it gets the first path, or null when nothing was selected.
Json chosen_files(GtkFileChooser* chooser, bool multiple) {
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  Json out = Json::array();
  for (GSList* n = names; n; n = n->next) {
    out.push_back(static_cast<const char*>(n->data));
    g_free(n->data);
  }
  g_slist_free(names);
  if (multiple) return out;
  return out.empty() ? Json(nullptr) : out[0];
}

// The response handler receives Pending as the signal's user data and owns it from then on. It
// answers null for any response but accept, then releases the reference taken when the chooser was
// created.
void run_chooser(GtkFileChooserNative* native, std::unique_ptr<Pending> p) {
  g_signal_connect(native, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     Json answer = response == GTK_RESPONSE_ACCEPT
                                       ? chosen_files(GTK_FILE_CHOOSER(d), pending->multiple)
                                       : Json(nullptr);
                     pending->done(Answer::ok(std::move(answer)));
                     g_object_unref(d);
                   }),
                   p.release());
  // Modal to the parent, yet show returns at once; the answer arrives later through the handler.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

void open_dialog(GtkWindow* parent, const OpenDialogArgs& a, WindowOps::Done done) {
  // Folder mode skips the filters, while `multiple` applies in both modes.
  const auto action =
      a.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty title passes null, so the chooser uses its own title.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      a.title.empty() ? nullptr : a.title.c_str(), parent, action, "打开", "取消");
  auto chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, a.multiple);
  if (!a.directory) add_filters(chooser, a.filters);
  apply_default(chooser, a.default_path, false);
  run_chooser(native, std::make_unique<Pending>(Pending{std::move(done), {}, a.multiple}));
}

void save_dialog(GtkWindow* parent, const SaveDialogArgs& a, WindowOps::Done done) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(a.title.empty() ? nullptr : a.title.c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  auto chooser = GTK_FILE_CHOOSER(native);
  // The chooser itself asks before replacing an existing file, so the page hears only a confirmed
  // path or null.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, a.filters);
  apply_default(chooser, a.default_path, true);
  run_chooser(native, std::make_unique<Pending>(Pending{std::move(done), {}, false}));
}

void message_dialog(GtkWindow* parent, const MessageDialogArgs& a, WindowOps::Done done) {
  // Any kind other than "error" or "warning", an unknown one included, shows as information.
  const GtkMessageType type = a.kind == "error"     ? GTK_MESSAGE_ERROR
                              : a.kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             a.message.c_str());
  if (!a.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), a.title.c_str());
  auto pending = std::make_unique<Pending>(Pending{std::move(done), a.buttons, false});
  // With no labels given, one default label is added so the dialog always has a button to answer
  // with.
  if (pending->buttons.empty()) pending->buttons.push_back("确定");
  // Each button's response id is its index, which the handler maps back to the label; the last
  // button is the default response.
  for (std::size_t i = 0; i < pending->buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), pending->buttons[i].c_str(), static_cast<int>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  static_cast<int>(pending->buttons.size()) - 1);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     // Negative ids, such as closing the dialog without a button, answer null
                     // rather than a label.
                     const bool chose =
                         response >= 0 && static_cast<std::size_t>(response) < p->buttons.size();
                     p->done(Answer::ok(chose ? Json(p->buttons[static_cast<std::size_t>(response)])
                                              : Json(nullptr)));
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending.release());
  gtk_widget_show_all(dialog);
}

}  // namespace kv::shell
