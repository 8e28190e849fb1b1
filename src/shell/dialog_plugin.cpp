// The dialog extension: folder and file pickers and message boxes. Every
// dialog is non-modal for the event loop; its answer arrives when the user
// closes it.
#include "common/app_error.h"
#include "common/text.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

// A missing key, a value of another type and arguments that are not an object all read as the
// empty string, so callers treat empty as "not given".
std::string opt_text(const Json& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; the number 1 or the string "true" reads as false.
bool opt_bool(const Json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Looks the window up by label when the dialog is made; without one the dialog simply has no
// parent.
GtkWindow* parent_of(Shell& shell, const PluginCall& call) {
  AppWindow* w = shell.find_window(call.window_label());
  return w ? w->window : nullptr;
}

// The folder the last accepted picker was showing; empty until one was
// accepted. Pickers are shown and answered on the main thread only.
std::string& last_picker_folder() {
  static std::string folder;
  return folder;
}

// Where a picker starts without a usable default path: the folder the last
// accepted picker was showing, else the home folder. Never the "Recent"
// view, in which a typed location is not taken.
std::string picker_start_folder() {
  const std::string& last = last_picker_folder();
  // The folder may have been deleted or unmounted since it was remembered, so it is tested at each
  // use.
  if (!last.empty() && g_file_test(last.c_str(), G_FILE_TEST_IS_DIR)) return last;
  return g_get_home_dir();
}

// What a picker needs once it is answered. It holds its own copy of the call, since open_picker
// has returned by then, and is freed in on_picker_response.
struct PickerJob {
  PluginCall call;
  bool multiple;
};

// Answers the call with null when the picker was cancelled, an array of paths when several were
// allowed (even if one was chosen), else a single path. A choice with no local path also leaves
// null. The start folder is remembered only on acceptance.
void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<PickerJob*>(data);
  Json result(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
      last_picker_folder() = folder;
      g_free(folder);
    }
    if (job->multiple) {
      result = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) {
        // File names are plain bytes on Linux, while JSON strings must be valid UTF-8.
        result.push_back(utf8_lossy(static_cast<char*>(f->data)));
        g_free(f->data);
      }
      g_slist_free(files);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      result = utf8_lossy(name);
      g_free(name);
    }
  }
  job->call.resolve(std::move(result));
  delete job;
  // A native dialog is not a widget: the reference from its creation is held until here, which
  // keeps it alive while it is shown.
  g_object_unref(dialog);
}

// Shows the picker and returns at once; on_picker_response gives the answer later. Saving takes
// precedence over "directory" and rules out "multiple".
void open_picker(Shell& shell, PluginCall& call, bool save) {
  const Json& args = call.args;
  bool directory = opt_bool(args, "directory");
  bool multiple = !save && opt_bool(args, "multiple");
  std::string title = opt_text(args, "title");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent_of(shell, call), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string default_path = opt_text(args, "defaultPath");
  bool folder_set = false;
  // An existing folder is opened as it stands. When saving, /home/u/book.md opens /home/u with
  // book.md as the suggested name, and the name is kept even if that folder does not exist. When
  // opening, a path that is not a folder is ignored.
  if (!default_path.empty()) {
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      folder_set = gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else if (save) {
      gchar* dir = g_path_get_dirname(default_path.c_str());
      gchar* base = g_path_get_basename(default_path.c_str());
      if (g_file_test(dir, G_FILE_TEST_IS_DIR)) {
        folder_set = gtk_file_chooser_set_current_folder(chooser, dir);
      }
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    }
  }
  if (!folder_set) gtk_file_chooser_set_current_folder(chooser, picker_start_folder().c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response),
                   (new PickerJob{call, multiple}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Shows a message box and answers true for OK or Yes, false for anything else, closing it
// included. An explicit kind decides the icon before the buttons do: "warning" with "OkCancel" is
// a warning, while "YesNo" without a kind is a question.
void show_message(Shell& shell, PluginCall& call) {
  const Json& args = call.args;
  std::string message = opt_text(args, "message");
  std::string title = opt_text(args, "title");
  std::string kind = opt_text(args, "kind");
  std::string buttons = opt_text(args, "buttons");
  GtkMessageType type = kind == "warning"                    ? GTK_MESSAGE_WARNING
                        : kind == "error"                    ? GTK_MESSAGE_ERROR
                        : buttons.empty() || buttons == "Ok" ? GTK_MESSAGE_INFO
                                                             : GTK_MESSAGE_QUESTION;
  GtkButtonsType button_set = buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                              : buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                    : GTK_BUTTONS_OK;
  // The message is passed as an argument to "%s", so percent signs in it are shown as they are.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(shell, call), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             type, button_set, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       title.empty() ? shell.context().config.product_name.c_str() : title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* pending = static_cast<PluginCall*>(data);
        // Must come before the destruction, which disconnects the handler and so runs the notify
        // below; that one answers false and frees the call, so the first answer has to be the one
        // that counts.
        pending->resolve(Json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new PluginCall(call),
      +[](gpointer data, GClosure*) {
        // A dialog destroyed without an answer (its window closed) counts as "no".
        auto* pending = static_cast<PluginCall*>(data);
        pending->resolve(Json(false));
        delete pending;
      },
      GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

}  // namespace

void handle_dialog_plugin(Shell& shell, PluginCall& call) {
  if (call.operation == "open") return open_picker(shell, call, false);
  if (call.operation == "save") return open_picker(shell, call, true);
  if (call.operation == "message") return show_message(shell, call);
  call.not_found();
}

}  // namespace qv::shell
