// Downloads a page starts (a link with a "download" attribute, as the reader's
// note and script exports use) are saved in the user's downloads folder under
// the name the page gave, never over or through an existing entry (a link
// there is never followed); the page that started one is told how it ended
// (the name and folder it was saved under, or why it was not); and the
// clipboard permission requests of the application's own pages are granted.
#include <glib/gstdio.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/app_error.h"
#include "common/download_place.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

// The user's downloads folder, else "Downloads" in the home folder.
std::string downloads_folder() {
  const gchar* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gchar* folder = special && *special ? g_strdup(special)
                                      : g_build_filename(g_get_home_dir(), "Downloads", nullptr);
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

// One download: the page that started it and the address it asked for, which
// are told how it ended; where the web view writes it and the name it is to
// take.
struct PendingDownload {
  Shell* shell = nullptr;
  std::shared_ptr<PageLink> page;  // none for a download no window of ours started
  std::string url;
  std::unique_ptr<DownloadStaging> staging;
  std::string name;
  // Why it ended before it had a place, when that was our refusal.
  std::string refused;
  bool told = false;
};

void forget_download(gpointer data) {
  delete static_cast<PendingDownload*>(data);
}

constexpr const char* kPendingKey = "quorvelant-pending-download";

PendingDownload* pending_of(WebKitDownload* download) {
  return static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey));
}

// Tells the page that started the download how it ended, once.
void tell_page(PendingDownload& pending, Json outcome) {
  if (pending.told) return;
  pending.told = true;
  if (!pending.page) return;
  outcome["url"] = pending.url;
  pending.shell->emit_to_page(*pending.page, kDownloadEndedEvent, outcome);
}

void tell_failed(PendingDownload& pending, const std::string& reason) {
  Json outcome = Json::object();
  outcome["status"] = "failed";
  outcome["reason"] = reason;
  outcome["folder"] = downloads_folder();
  tell_page(pending, std::move(outcome));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  PendingDownload* pending = pending_of(download);
  if (!pending) return FALSE;
  pending->name = download_file_name(suggested ? suggested : "");
  try {
    g_mkdir_with_parents(g_get_user_cache_dir(), 0700);
    pending->staging = std::make_unique<DownloadStaging>(staging_home());
  } catch (const AppError& e) {
    std::fprintf(stderr, "[Quorvelant] download refused: %s\n", e.text().c_str());
    pending->refused = e.text();
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string path = (pending->staging->folder() / pending->name).string();
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_finished(WebKitDownload* download, gpointer) {
  PendingDownload* pending = pending_of(download);
  if (!pending) return;
  if (pending->staging && !pending->told) {
    const std::string folder = downloads_folder();
    g_mkdir_with_parents(folder.c_str(), 0700);
    try {
      const auto path =
          place_download(pending->staging->folder() / pending->name, folder, pending->name);
      Json outcome = Json::object();
      outcome["status"] = "saved";
      outcome["file"] = path.filename().string();
      outcome["folder"] = folder;
      tell_page(*pending, std::move(outcome));
    } catch (const AppError& e) {
      std::fprintf(stderr, "[Quorvelant] download not saved: %s\n", e.text().c_str());
      tell_failed(*pending, e.text());
    }
  }
  // Ended with nothing to name and no failure said.
  tell_failed(*pending, "download ended without a file");
  // The staging folder goes with what is left in it.
  g_object_set_data(G_OBJECT(download), kPendingKey, nullptr);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  std::fprintf(stderr, "[Quorvelant] download failed: %s\n", error ? error->message : "?");
  PendingDownload* pending = pending_of(download);
  if (!pending) return;
  tell_failed(*pending, !pending->refused.empty() ? pending->refused
                        : error && error->message ? error->message
                                                  : "download failed");
  // Nothing of it is given a name; its staging folder goes now.
  pending->staging.reset();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto pending = std::make_unique<PendingDownload>();
  pending->shell = static_cast<Shell*>(self);
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    if (AppWindow* window = pending->shell->find_window(view)) pending->page = window->page;
  }
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    const gchar* uri = webkit_uri_request_get_uri(request);
    pending->url = uri ? uri : "";
  }
  g_object_set_data_full(G_OBJECT(download), kPendingKey, pending.release(), forget_download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  // "finished" follows "failed" too, which has told the page by then.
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

void install_download_handler(WebKitWebContext* context, Shell* shell) {
  sweep_download_staging(staging_home());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), shell);
}

void install_permission_handler(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace qv::shell
