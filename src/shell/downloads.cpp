// Downloads a page starts (a link with a "download" attribute, as the reader's
// note and script exports use) are saved in the user's downloads folder under
// the name the page gave, never over or through an existing entry (a link
// there is never followed); and the clipboard permission requests of the
// application's own pages are granted.
#include <glib/gstdio.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/app_error.h"
#include "common/download_place.h"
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

// The host's own folder for downloads in progress: the web view writes each
// into a fresh folder of it, and only the whole file gets its name in the
// downloads folder.
std::string staging_home() {
  gchar* home =
      g_build_filename(g_get_user_cache_dir(), "com.quorvelant.app", "downloads", nullptr);
  std::string out = home;
  g_free(home);
  return out;
}

// One download: where the web view writes it and the name it is to take.
struct PendingDownload {
  std::unique_ptr<DownloadStaging> staging;
  std::string name;
};

void forget_download(gpointer data) {
  delete static_cast<PendingDownload*>(data);
}

constexpr const char* kPendingKey = "quorvelant-pending-download";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto pending = std::make_unique<PendingDownload>();
  pending->name = download_file_name(suggested ? suggested : "");
  try {
    g_mkdir_with_parents(g_get_user_cache_dir(), 0700);
    pending->staging = std::make_unique<DownloadStaging>(staging_home());
  } catch (const AppError& e) {
    std::fprintf(stderr, "[Quorvelant] download refused: %s\n", e.text().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string path = (pending->staging->folder() / pending->name).string();
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  g_object_set_data_full(G_OBJECT(download), kPendingKey, pending.release(), forget_download);
  return TRUE;
}

void on_download_finished(WebKitDownload* download, gpointer) {
  auto* pending = static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey));
  if (!pending) return;  // cancelled before it had a place
  try {
    place_download(pending->staging->folder() / pending->name, downloads_folder(), pending->name);
  } catch (const AppError& e) {
    std::fprintf(stderr, "[Quorvelant] download not saved: %s\n", e.text().c_str());
  }
  // The staging folder goes with what is left in it.
  g_object_set_data(G_OBJECT(download), kPendingKey, nullptr);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  std::fprintf(stderr, "[Quorvelant] download failed: %s\n", error ? error->message : "?");
  // Nothing of it is given a name; its staging folder goes now.
  g_object_set_data(G_OBJECT(download), kPendingKey, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  // "finished" follows "failed" too, which has dropped the download by then.
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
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
  sweep_download_staging(staging_home());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void install_permission_handler(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace qv::shell
