// Built-in extensions for windows, web views, window events and the
// application's identity.
#include "common/app_error.h"
#include "lib/command.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

// Reads a required string argument. A missing key, a value of another type and arguments that are
// not an object all end in the same AppError, with no conversion: for the key "event" of the
// operation "emit" it reads "invalid args `event` for command `plugin:event|emit`: expected a
// string".
std::string text_arg(const PluginCall& call, const char* key) {
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end() && it->is_string()) return it->get<std::string>();
  }
  throw AppError::message("invalid args `" + std::string(key) + "` for command `plugin:" +
                          call.plugin + "|" + call.operation + "`: expected a string");
}

// The window an operation addresses: its "label" argument, else the caller.
AppWindow& target_window(Shell& shell, const PluginCall& call) {
  // A "label" that is present but not a string is passed over, not refused, so the operation then
  // acts on the caller's own window.
  std::string label = call.window_label();
  if (call.args.is_object()) {
    auto it = call.args.find("label");
    if (it != call.args.end() && it->is_string()) label = it->get<std::string>();
  }
  AppWindow* w = shell.find_window(label);
  if (!w) throw AppError::message("window not found: " + label);
  return *w;
}

Json labels(Shell& shell) {
  // Starting from an array makes the answer [] and not null when no window is listed.
  Json out = Json::array();
  for (const std::string& l : shell.window_labels()) out.push_back(l);
  return out;
}

Json size_json(int width, int height) {
  Json j = Json::object();
  j["width"] = width;
  j["height"] = height;
  return j;
}

void create_webview_window(Shell& shell, PluginCall& call) {
  Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"]
                                                                        : Json::object();
  std::string label;
  if (call.args.is_object() && call.args.contains("label")) {
    // The top-level label wins over the one in the options. If it is there but not a string,
    // text_arg throws instead of falling back to the options.
    label = text_arg(call, "label");
  } else if (options.is_object() && options.contains("label") && options["label"].is_string()) {
    label = options["label"].get<std::string>();
  } else {
    throw AppError::message(
        "invalid args `label` for command `plugin:webview|create_webview_window`: missing field "
        "`label`");
  }
  WindowConfig config;
  // Only the parsing is wrapped, so that a bad option is reported as an argument error. What
  // create_window throws, such as for a label in use, passes through unchanged.
  try {
    config = window_config_from_json(label, options);
  } catch (const RecordError& e) {
    throw AppError::message(
        "invalid args `options` for command `plugin:webview|create_webview_window`: " + e.reason);
  }
  AppWindow* w = shell.create_window(config);
  if (config.visible && config.focus) gtk_window_present(w->window);
  Json reply = Json::object();
  reply["label"] = w->label;
  call.resolve(reply);
}

void emit(Shell& shell, PluginCall& call, bool targeted) {
  std::string event = text_arg(call, "event");
  // text_arg has thrown by now unless the arguments are an object, so the lookups from here on
  // need no check of their own. A missing payload is sent as null.
  Json payload = call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
  std::optional<std::string> target;
  if (targeted) {
    // The target comes in two forms: {"label": "main"} and plain "main" both give "main". Anything
    // else throws in text_arg, so a targeted event never turns into one for every window.
    auto it = call.args.find("target");
    if (it != call.args.end() && it->is_object() && it->contains("label") &&
        (*it)["label"].is_string()) {
      target = (*it)["label"].get<std::string>();
    } else {
      target = text_arg(call, "target");
    }
  }
  shell.emit_event(event, payload, call.window_label(), target);
  call.resolve(Json(nullptr));
}

}  // namespace

// Picks the branch by plugin, then by operation; each branch returns once it has answered. Any
// plugin name other than the three tested here is handled as a window operation.
void handle_window_plugin(Shell& shell, PluginCall& call) {
  const std::string& op = call.operation;
  const AppContext& ctx = shell.context();
  if (call.plugin == "app") {
    if (op == "name") return call.resolve(Json(ctx.package.name));
    if (op == "version") return call.resolve(Json(ctx.package.version_text()));
    if (op == "identifier") return call.resolve(Json(ctx.config.identifier));
    if (op == "supports_multiple_windows") return call.resolve(Json(true));
    return call.not_found();
  }
  if (call.plugin == "event") {
    if (op == "emit") return emit(shell, call, false);
    if (op == "emit_to") return emit(shell, call, true);
    return call.not_found();
  }
  if (call.plugin == "webview") {
    if (op == "create_webview_window") return create_webview_window(shell, call);
    if (op == "get_all_webviews") return call.resolve(labels(shell));
    return call.not_found();
  }
  // window
  if (op == "get_all_windows") return call.resolve(labels(shell));
  // The window is looked up before the operation is known, so an unknown label throws even when
  // the operation does not exist either.
  AppWindow& w = target_window(shell, call);
  GtkWindow* gw = w.window;
  if (op == "show") {
    gtk_widget_show_all(GTK_WIDGET(gw));
    return call.resolve(Json(nullptr));
  }
  if (op == "set_focus") {
    gtk_window_present(gw);
    return call.resolve(Json(nullptr));
  }
  if (op == "title")
    return call.resolve(Json(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""));
  // GTK's gboolean is an int; comparing with 0 makes the answer a JSON true or false instead of a
  // number.
  if (op == "is_visible") return call.resolve(Json(gtk_widget_is_visible(GTK_WIDGET(gw)) != 0));
  if (op == "is_focused") return call.resolve(Json(gtk_window_is_active(gw) != 0));
  if (op == "is_resizable") return call.resolve(Json(gtk_window_get_resizable(gw) != 0));
  if (op == "is_decorated") return call.resolve(Json(gtk_window_get_decorated(gw) != 0));
  if (op == "is_maximized") return call.resolve(Json(gtk_window_is_maximized(gw) != 0));
  if (op == "is_closable") return call.resolve(Json(gtk_window_get_deletable(gw) != 0));
  if (op == "scale_factor") return call.resolve(Json(gtk_widget_get_scale_factor(GTK_WIDGET(gw))));
  if (op == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    return call.resolve(size_json(width, height));
  }
  if (op == "outer_size") {
    // The GdkWindow is there only once the widget is realized. Before that there is no frame to
    // measure, and the size without decorations is given instead.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return call.resolve(size_json(frame.width, frame.height));
    }
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    return call.resolve(size_json(width, height));
  }
  call.not_found();
}

}  // namespace qv::shell
