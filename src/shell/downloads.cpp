// Downloads a page starts (a link with a "download" attribute, as the reader's
// note and script exports use) are saved in the user's downloads folder under
// the name the page gave, never over an existing file; and the clipboard
// permission requests of the application's own pages are granted.
#include <glib/gstdio.h>

#include <cstdio>
#include <string>

#include "shell/shell.h"

namespace qv::shell {

namespace {

// The user's downloads folder, else "Downloads" in the home folder; made
// when missing.
std::string downloads_folder() {
  const gchar* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gchar* folder = special && *special ? g_strdup(special)
                                      : g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  g_mkdir_with_parents(folder, 0700);
  std::string out = folder;
  g_free(folder);
  return out;
}

// The last component of the suggested name; "download" when nothing usable
// is left (an empty name, "." or "..").
std::string safe_file_name(const gchar* suggested) {
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  std::string name = base;
  g_free(base);
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  return name;
}

// "name.ext" in `folder`, or "name (2).ext", "name (3).ext"… when taken.
std::string free_path(const std::string& folder, const std::string& name) {
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext;
    gchar* path = g_build_filename(folder.c_str(), candidate.c_str(), nullptr);
    std::string out = path;
    g_free(path);
    if (!g_file_test(out.c_str(), G_FILE_TEST_EXISTS)) return out;
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string path = free_path(downloads_folder(), safe_file_name(suggested));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  std::fprintf(stderr, "[Quorvelant] download failed: %s\n", error ? error->message : "?");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && uri && is_app_url(uri)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;  // everything else keeps WebKit's default answer
}

}  // namespace

void install_download_handler(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void install_permission_handler(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace qv::shell
