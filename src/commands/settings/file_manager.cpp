/*
 * Shows a path on the desktop in two steps: the first trims it, may create a missing folder and
 * decides whether a file should be selected; the second acts on that decision. Selecting goes over
 * a private D-Bus connection to the session's file manager service, and if that gives no reply the
 * parent folder is opened through GIO's default handler. GLib objects and strings are released by
 * hand in each helper, while error objects are freed by a small owner type.
 */
#include "commands/settings/file_manager.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/app_error.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr int kDbusTimeoutMs = 3000;

// A last component has an extension when its last dot stands after its
// first character ("a.txt", "a.", but not ".profile" or "..").
bool has_extension(const fs::path& p) {
  std::string name = p.filename().native();
  if (name == "..") return false;
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot > 0;
}

// Owns the GError a GLib call may leave behind. The message is copied out by text(), so it
// outlives the error.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// The session bus address, without ever starting a bus of our own.
std::string session_bus_address() {
  // An empty variable counts as unset. The fallback is the runtime folder's socket:
  // XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus", provided that socket
  // exists.
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    std::error_code ec;
    fs::path socket = fs::path(run) / "bus";
    if (fs::exists(socket, ec)) {
      // D-Bus addresses reserve some characters, such as the comma, so the path must be escaped;
      // the returned string is ours to free.
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return {};
}

bool show_items_over_dbus(const std::string& uri) {
  std::string address = session_bus_address();
  if (address.empty()) return false;
  GErrorText err;
  // A connection of its own rather than GIO's shared one, so closing it below disturbs nobody
  // else. The message-bus flag makes GIO introduce itself to the bus, which is required before
  // other calls.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err.error);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  // "(^ass)" packs the null-terminated URI array and an empty startup id. The call takes over the
  // floating variant, and `err` can be reused because a successful connect left it null.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err.error);
  if (reply) g_variant_unref(reply);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  // Only the pointer is compared here; the reply itself was released above.
  return reply != nullptr;
}

std::string uri_of(const fs::path& p) {
  GFile* file = g_file_new_for_path(p.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

FileManagerTarget prepare_file_manager_target(std::string_view path) {
  // Trimming works on Unicode text, so a path that is not valid UTF-8 is kept byte for byte.
  std::string_view trimmed = is_valid_utf8(path) ? trim_unicode(path) : path;
  if (trimmed.empty()) throw AppError::message("路径不能为空");
  fs::path p{std::string(trimmed)};
  std::error_code ec;
  // Looks at the link itself, not its target: a dangling link counts as present and no folder is
  // made for it. For missing paths, "/a/new/x.txt" creates "/a/new", while "/a/new/x" creates
  // "/a/new/x".
  if (!fs::exists(fs::symlink_status(p, ec))) {
    fs::path folder = has_extension(p) ? p.parent_path() : p;
    if (!folder.empty()) fs::create_directories(folder, ec);
  }
  FileManagerTarget target;
  target.path = std::string(trimmed);
  target.select_file = fs::is_regular_file(fs::symlink_status(p, ec));
  return target;
}

void show_in_file_manager(const FileManagerTarget& target) {
  std::error_code ec;
  // Made absolute first because a bare "a.txt" has an empty parent, which could not be opened as
  // the folder.
  fs::path p = fs::absolute(fs::path(target.path), ec);
  if (ec) p = target.path;
  if (target.select_file) {
    if (show_items_over_dbus(uri_of(p))) return;
    p = p.parent_path();
  } else if (!fs::exists(fs::symlink_status(p, ec))) {
    // A file name that does not exist yet: its folder was made, show that.
    p = p.parent_path();
  }
  GErrorText err;
  if (!g_app_info_launch_default_for_uri(uri_of(p).c_str(), nullptr, &err.error)) {
    throw AppError::message("打开资源管理器失败: " + err.text());
  }
}

}  // namespace qv
