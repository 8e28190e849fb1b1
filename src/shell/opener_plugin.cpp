// The opener extension: hands addresses and files to the system's handlers
// through GIO (never through a shell).
#include <gio/gio.h>

#include "common/app_error.h"
#include "lib/host.h"
#include "services/app_config/permissions.h"
#include "services/storage/data_dir.h"
#include "services/storage/export_dir.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

std::string required_text(const PluginCall& call, const char* key) {
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end() && it->is_string()) return it->get<std::string>();
  }
  throw AppError::message("invalid args `" + std::string(key) + "` for command `plugin:opener|" +
                          call.operation + "`: expected a string");
}

// A missing, non-string or empty "with" gives nullopt, which makes launch use the system's default
// handler.
std::optional<std::string> with_program(const PluginCall& call) {
  if (!call.args.is_object()) return std::nullopt;
  auto it = call.args.find("with");
  if (it == call.args.end() || !it->is_string() || it->get<std::string>().empty()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Folders whose files may be opened: the data directory (books, exports,
// projects) and the export folders.
std::vector<std::filesystem::path> path_roots(Shell& shell) {
  std::vector<std::filesystem::path> roots;
  try {
    // In this order a failure of default_exports_dir still leaves the data directory in the list,
    // while a failure of data_dir skips both.
    roots.push_back(data_dir());
    roots.push_back(default_exports_dir());
  } catch (const std::exception&) {
    // No data directory: nothing is inside it.
  }
  // The shell may have no host (main unsets it at the end of the run); the chosen export folder is
  // then left out.
  if (Host* host = shell.host()) {
    if (auto chosen = read_export_directory(host->context())) roots.push_back(*chosen);
  }
  return roots;
}

// An installed application named by desktop id ("org.gnome.Nautilus"), name
// or executable. Only registered applications can be chosen.
GAppInfo* find_application(const std::string& name) {
  GList* all = g_app_info_get_all();
  GAppInfo* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    const char* display = g_app_info_get_name(info);
    const char* exe = g_app_info_get_executable(info);
    // With the suffix cut, "org.gnome.Nautilus" matches the id "org.gnome.Nautilus.desktop" (26
    // characters less 8), and the full id matches too.
    std::string id_text = id ? id : "";
    if (id_text.ends_with(".desktop")) id_text.resize(id_text.size() - 8);
    if ((id && (name == id || name == id_text)) || (display && name == display) ||
        (exe && name == exe)) {
      // The list's references are dropped below, so the match needs one of its own, which the
      // caller releases. The first match ends the loop.
      found = G_APP_INFO(g_object_ref(info));
    }
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

// A named program is launched synchronously and its errors are thrown; without one the launch is
// asynchronous and the callback answers the call.
void launch(PluginCall& call, const std::string& uri, const std::optional<std::string>& with) {
  GError* error = nullptr;
  if (with) {
    GAppInfo* app = find_application(*with);
    if (!app) throw AppError::message("application not found: " + *with);
    // A one-element list on the stack that borrows the text of uri; it serves only this launch and
    // must not be freed with g_list_free.
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    gboolean ok = g_app_info_launch_uris(app, &uris, nullptr, &error);
    g_object_unref(app);
    if (!ok) {
      std::string text = error ? error->message : "launch failed";
      g_clear_error(&error);
      throw AppError::message(text);
    }
    call.resolve(Json(nullptr));
    return;
  }
  // The callback runs after this function has returned, so it needs a heap copy of the call, which
  // it deletes after answering.
  auto* pending = new PluginCall(call);
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<PluginCall*>(data);
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &err)) {
          p->resolve(Json(nullptr));
        } else {
          p->reject(err ? err->message : "launch failed");
          g_clear_error(&err);
        }
        delete p;
      },
      pending);
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

// A "paths" array wins over "path", and its elements that are not strings are skipped. Once the
// request is sent, the file manager's reply decides the answer.
void reveal(PluginCall& call) {
  std::vector<std::string> paths;
  if (call.args.is_object() && call.args.contains("paths") && call.args["paths"].is_array()) {
    for (const Json& p : call.args["paths"]) {
      if (p.is_string()) paths.push_back(p.get<std::string>());
    }
  } else {
    paths.push_back(required_text(call, "path"));
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& p : paths) {
    // One relative or missing path fails the whole call before anything is sent. The builder has
    // not been consumed yet, so it has to be cleared before the throw.
    if (!g_path_is_absolute(p.c_str()) || !g_file_test(p.c_str(), G_FILE_TEST_EXISTS)) {
      g_variant_builder_clear(&uris);
      throw AppError::message("path not found: " + p);
    }
    g_variant_builder_add(&uris, "s", file_uri(p).c_str());
  }
  GError* bus_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (!bus) {
    g_variant_builder_clear(&uris);
    std::string text = bus_error ? bus_error->message : "no session bus";
    g_clear_error(&bus_error);
    throw AppError::message(text);
  }
  auto* pending = new PluginCall(call);
  // g_variant_new takes the builder's contents, so no clear follows. "(ass)" is the list of URIs
  // plus a startup id, empty here; -1 selects GDBus's default timeout.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<PluginCall*>(data);
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
        if (reply) {
          g_variant_unref(reply);
          p->resolve(Json(nullptr));
        } else {
          p->reject(err ? err->message : "no file manager answered");
          g_clear_error(&err);
        }
        // Drops the reference that g_bus_get_sync gave, held until the reply.
        g_object_unref(source);
        delete p;
      },
      pending);
}

}  // namespace

// For open_url and open_path the check sees the text as the page sent it, together with the chosen
// program, and runs before launch; a refusal answers the call and nothing starts.
void handle_opener_plugin(Shell& shell, PluginCall& call) {
  if (call.operation == "open_url") {
    std::string url = required_text(call, "url");
    auto with = with_program(call);
    if (auto refusal = check_open_url(url, with)) return call.reject(*refusal);
    return launch(call, url, with);
  }
  if (call.operation == "open_path") {
    std::string path = required_text(call, "path");
    auto with = with_program(call);
    if (auto refusal = check_open_path(path, path_roots(shell), with)) return call.reject(*refusal);
    return launch(call, file_uri(path), with);
  }
  if (call.operation == "reveal_item_in_dir") return reveal(call);
  call.not_found();
}

}  // namespace qv::shell
