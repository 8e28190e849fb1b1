#include "shell/shell.h"

#include <malloc.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/app_error.h"
#include "common/hash.h"
#include "lib/host.h"
#include "services/app_config/permissions.h"
#include "services/app_config/window_navigation.h"

namespace qv::shell {

bool is_app_url(std::string_view url) {
  std::string_view origin = kOrigin;
  return url.size() > origin.size() && url.starts_with(origin) && url[origin.size()] == '/';
}

// ---------------------------------------------------------------------------
// PageLink

PageLink::PageLink(Shell* shell, WebKitWebView* view, std::string label)
    : shell_(shell), view_(view), label_(std::move(label)) {}

std::string PageLink::label() const {
  std::lock_guard lock(mu_);
  return label_;
}

void PageLink::set_label(std::string label) {
  std::lock_guard lock(mu_);
  label_ = std::move(label);
}

void PageLink::deliver(const Json& message) {
  if (!alive()) return;
  std::string text;
  try {
    text = to_compact_json(message);
  } catch (const AppError& e) {
    // A value that cannot be written as JSON (text that is not UTF-8): an
    // answer becomes a failure with the reason; anything else is dropped.
    if (message.value("kind", "") != "reply") return;
    Json failure = message;
    failure["ok"] = false;
    failure["value"] = e.text();
    text = to_compact_json(failure);
  }
  deliver_text(std::move(text));
}

void PageLink::deliver_text(std::string text) {
  if (!alive()) return;
  // The message goes to the page as a string argument that the page parses
  // with its JSON parser: a large reply (a whole book) is read several times
  // faster that way than as script source. The origin test keeps a message
  // from ever reaching another site's page that replaced ours in the meantime.
  // Built now, on the caller's thread; sent on the GTK thread. A reply can be
  // megabytes long: it is moved, never copied, on its way to the page.
  shell_->post([self = shared_from_this(), text = std::move(text)]() mutable {
    if (!self->alive()) return;
    static const std::string body = std::string("if (location.origin === \"") + kOrigin +
                                    "\") window.__QUORVELANT_INTERNALS__.__deliver(JSON.parse(m));";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // A string argument must be UTF-8; the page would fail on such text anyway.
    // Valid text (which then holds no NUL byte) becomes the string value as it
    // stands: a string value's bytes are the text and its closing NUL.
    GVariant* message = nullptr;
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      auto* owned = new std::string(std::move(text));
      message = g_variant_new_from_data(
          G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
          +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    } else {
      message = g_variant_new_take_string(
          g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    }
    g_variant_builder_add(&args, "{sv}", "m", message);
    // The view reads the arguments before the call returns and never sinks
    // or frees them: a floating value handed over would stay, with the
    // serialised copy of the message it makes, as long as the process.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(
        self->view_, body.c_str(), static_cast<gssize>(body.size()), arguments, nullptr, nullptr,
        nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
  });
}

void PageLink::deliver_reply(int64_t id, bool ok, Json value) {
  Json m = Json::object();
  m["kind"] = "reply";
  m["id"] = id;
  m["ok"] = ok;
  m["value"] = std::move(value);
  deliver(m);
}

void PageLink::deliver_reply_text(int64_t id, bool ok, const std::string& value_json) {
  // The value is already compact JSON (a record keeps its declared key order).
  std::string head = "{\"id\":" + std::to_string(id) +
                     ",\"kind\":\"reply\",\"ok\":" + (ok ? "true" : "false") + ",\"value\":";
  std::string text;
  text.reserve(head.size() + value_json.size() + 1);
  text.append(head).append(value_json).push_back('}');
  deliver_text(std::move(text));
}

void PageLink::on_gone(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (alive()) {
      gone_.push_back(std::move(fn));
      return;
    }
  }
  shell_->post(std::move(fn));
}

void PageLink::mark_gone() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (!alive_.exchange(false)) return;
    callbacks.swap(gone_);
  }
  view_ = nullptr;
  for (auto& fn : callbacks) fn();
}

// ---------------------------------------------------------------------------
// Shell

namespace {

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw AppError::message("no random source");
  return to_hex(bytes, sizeof bytes);
}

bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Signal data: a window is found again by its serial, so a late signal never
// touches a window that is gone (and a label given to another window later
// never redirects it).
struct WindowRef {
  Shell* shell;
  uint64_t serial;
};

// The view a page made ahead of time serves, and when it is made: reader
// windows open from a book's workspace in the main window, whose reader
// button is enabled a moment after "Read" on the shelf, too soon for a page
// made then. So a page is made as soon as the user points at a book on the
// shelf (its page says so, see kExpectWindowMessage), or else once the main
// window has asked for a book and drawn its workspace. It is told the book
// the main window last asked for and draws that book's reader while it waits
// (a window that takes it over for that book only shows it; one for another
// book starts as a new page would). The page runs in the main window's web
// process; a reader window asked for while there is none starts its own
// page at once, in that same process. After a window took it over, the next
// one is made once that reader has drawn its first screen and asks for the
// whole book (it would delay that screen), or a while later at the latest;
// and a moment after the last one's process ended. A session whose user
// never points at a book holds none. Making a page, or drawing a book in it,
// restyles and lays out every page of the process again on the one thread
// their scripts run on: none is made and no book drawn while the main window
// draws a book's workspace (the 1.5 s after it asked for the book), nor while
// the user scrolls, clicks or types in a window (in a reader opened a moment
// ago, most often): that waits until they have stopped, 10 s at most (a
// reader scrolled through a long chapter scrolls for seconds).
constexpr const char* kSpareView = "reader";
constexpr const char* kSpareSignCommand = "load_book_command";
// The reader's first screen is asked for with this argument; the whole book
// without it.
constexpr const char* kFirstScreenArg = "firstScreenChapterId";
constexpr guint kAfterBookAskedDelayMs = 1500;
constexpr guint kNextSpareDelayMs = 1000;
constexpr guint kAfterReaderDrawnDelayMs = 50;
constexpr guint kAfterAdoptionDelayMs = 5000;
constexpr guint kQuietWaitAtMostMs = 10000;
// How long a new window's view draws nothing while its first page loads.
constexpr guint kFirstDrawHeldAtMostMs = 2000;
// The most a page's place may weigh, and how often a window's page is loaded
// again after its process ended: at most kMostReloads times in
// kReloadSpanSeconds (a page that ends its process as it loads stays ended).
constexpr size_t kMostPlaceBytes = 4096;
constexpr size_t kMostReloads = 3;
constexpr gint64 kReloadSpanSeconds = 60;

// A query parameter of an address of the application, decoded (empty
// without one).
std::string query_param(const std::string& url, const char* name) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!uri) return {};
  std::string found;
  if (const char* query = g_uri_get_query(uri)) {
    if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      if (const auto* value = static_cast<const char*>(g_hash_table_lookup(params, name))) {
        found = value;
      }
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(uri);
  return found;
}

// The view an address of the application shows: its "view" query parameter.
std::string view_of(const std::string& url) { return query_param(url, "view"); }

// The address with these query parameters set (each replacing one of the
// same name), form-encoded, before any fragment.
std::string with_query_params(const std::string& url,
                              const std::vector<std::pair<std::string, std::string>>& set) {
  const size_t hash = url.find('#');
  const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
  std::string base = url.substr(0, hash);
  const size_t mark = base.find('?');
  std::string query = mark == std::string::npos ? std::string() : base.substr(mark + 1);
  base = base.substr(0, mark);
  std::string kept;
  for (size_t at = 0; at <= query.size() && !query.empty();) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    const std::string name = pair.substr(0, pair.find('='));
    const bool replaced = std::any_of(set.begin(), set.end(),
                                      [&](const auto& param) { return param.first == name; });
    if (!pair.empty() && !replaced) kept += (kept.empty() ? "" : "&") + pair;
    at = end + 1;
  }
  for (const auto& [name, value] : set) {
    gchar* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    kept += (kept.empty() ? "" : "&") + name + "=" + escaped;
    g_free(escaped);
  }
  return base + "?" + kept + fragment;
}

// A window's page address: a page of the application given relative to its
// root ("index.html?view=reader") or absolute on its origin.
std::string resolve_window_url(const std::string& url) {
  if (url.find("://") == std::string::npos && !url.starts_with("//")) {
    std::string rel = url;
    while (rel.starts_with("./")) rel.erase(0, 2);
    if (!rel.starts_with("/")) rel.insert(0, "/");
    return std::string(kOrigin) + rel;
  }
  if (is_app_url(url)) return url;
  throw AppError::message("a window may only load the application's own pages: " + url);
}

// The bridge for the window's pages; replaced when the window's label changes.
void install_bridge_script(WebKitUserContentManager* ucm, const AppWindow& w) {
  std::string script = bridge_page_script(w.label, w.token);
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_remove_all_scripts(ucm);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
}

}  // namespace

Shell::Shell(AppContext context, bool automation)
    : context_(std::move(context)), automation_(automation) {}

Shell::~Shell() {
  if (trim_timer_) g_source_remove(trim_timer_);
  if (offer_timer_) g_source_remove(offer_timer_);
  if (diagram_timeout_timer_) g_source_remove(diagram_timeout_timer_);
  if (diagram_idle_timer_) g_source_remove(diagram_idle_timer_);
  if (diagram_ahead_timer_) g_source_remove(diagram_ahead_timer_);
  if (quiet_wait_timer_) g_source_remove(quiet_wait_timer_);
  if (font_sheet_) webkit_user_style_sheet_unref(font_sheet_);
  if (web_context_) g_object_unref(web_context_);
}

void Shell::set_font_style_sheet(const std::string& css) {
  if (font_sheet_) webkit_user_style_sheet_unref(std::exchange(font_sheet_, nullptr));
  if (css.empty()) return;
  font_sheet_ = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
}

void Shell::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mu_);
    queue_.push_back(std::move(fn));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  // Always from the loop, never inline, even on the GTK thread: the order of
  // posts is the order of delivery and no caller is re-entered.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &Shell::drain_queue, this, nullptr);
}

gboolean Shell::drain_queue(gpointer data) {
  auto* self = static_cast<Shell*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->queue_mu_);
    batch.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

void Shell::run() {
  // Website data (local storage, caches) under the folders this process
  // sees, so separate profiles (and test runs) never share state.
  std::string ident = context_.config.identifier;
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), ident.c_str(), "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), ident.c_str(), "webview", nullptr);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr));
  g_object_unref(data_manager);

  register_app_scheme(web_context_, context_.assets);
  install_download_handler(web_context_, this);

  // Every window uses the compiled-in icon.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.window_icon.data(), GDK_COLORSPACE_RGB, TRUE,
                                             8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  if (automation_) {
    // Under automation the driver asks for the first web view; the main
    // window is created then, and every later window is automated as well.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Shell::on_automation_started),
                     this);
  } else {
    for (const WindowConfig& config : context_.config.windows) create_window(config);
    show_main();
  }
  gtk_main();
}

void Shell::show_main() {
  // The set-up hook: show the main window and give it the focus. Failures
  // are of no consequence here.
  if (AppWindow* main = find_window("main")) {
    gtk_widget_show_all(GTK_WIDGET(main->window));
    gtk_window_present(main->window);
  }
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer data) {
  auto* self = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.package.package_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(self->context_.package.major),
                                      static_cast<guint64>(self->context_.package.minor),
                                      static_cast<guint64>(self->context_.package.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_automation_create_view), data);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  try {
    if (!self->main_handed_to_automation_) {
      self->main_handed_to_automation_ = true;
      AppWindow* main = self->find_window("main");
      if (!main) {
        for (const WindowConfig& config : self->context_.config.windows) {
          self->create_window(config);
        }
        main = self->find_window("main");
      }
      self->show_main();
      return main ? main->view : nullptr;
    }
    // A further browsing context asked for by the driver.
    WindowConfig config = self->context_.config.windows.front();
    config.label = "automation-" + std::to_string(++self->automation_windows_);
    AppWindow* w = self->create_window(config);
    gtk_widget_show_all(GTK_WIDGET(w->window));
    return w->view;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Quorvelant] automation could not open a window: %s\n", e.what());
    return nullptr;
  }
}

AppWindow* Shell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

AppWindow* Shell::find_window(uint64_t serial) {
  if (spare_ && spare_->serial == serial) return spare_.get();
  if (diagrams_ && diagrams_->serial == serial) return diagrams_.get();
  for (auto& [label, w] : windows_) {
    if (w->serial == serial) return w.get();
  }
  return nullptr;
}

AppWindow* Shell::find_window(WebKitWebView* view) {
  if (spare_ && spare_->view == view) return spare_.get();
  if (diagrams_ && diagrams_->view == view) return diagrams_.get();
  for (auto& [label, w] : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

AppWindow* Shell::create_window(const WindowConfig& config) {
  if (!valid_label(config.label)) {
    throw AppError::message(
        "window labels may only contain ASCII letters, digits, \"-\", \"/\", \":\" and \"_\": " +
        config.label);
  }
  if (windows_.count(config.label)) {
    throw AppError::message("a window with the label `" + config.label + "` already exists");
  }
  std::string url = resolve_window_url(config.url);
  if (AppWindow* adopted = adopt_spare(config, url)) return adopted;

  std::unique_ptr<AppWindow> owned = build_window(config, url);
  AppWindow* w = owned.get();
  windows_.emplace(config.label, std::move(owned));
  // The main window draws at once: its first screen at start-up is not held.
  if (w->label != "main") hold_first_draw(w);
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(w->window));
  return w;
}

void Shell::hold_first_draw(AppWindow* w) {
  // A web view that draws before its web process has drawn the page waits
  // for that process, up to half a second, on this thread. A page still
  // loading draws nothing until the resources it asked for arrive, and this
  // thread serves them: every such first draw of a window opened later froze
  // all the windows for the whole half second. The window opens as before,
  // its page loads and lays out in the visible view, and the view draws once
  // the page has loaded (the web process answers at once by then).
  w->first_draw_held = true;
  w->first_draw_handler = g_signal_connect_data(
      w->view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) -> gboolean {
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        return window && window->first_draw_held;
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));
  // A page that never finishes loading still gets drawn.
  w->first_draw_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFirstDrawHeldAtMostMs,
      +[](gpointer d) -> gboolean {
        auto* wd = static_cast<WindowRef*>(d);
        if (AppWindow* window = wd->shell->find_window(wd->serial)) {
          window->first_draw_timer = 0;
          wd->shell->release_first_draw(window);
        }
        return G_SOURCE_REMOVE;
      },
      new WindowRef{this, w->serial}, +[](gpointer d) { delete static_cast<WindowRef*>(d); });
}

void Shell::release_first_draw(AppWindow* w) {
  if (w->first_draw_timer) g_source_remove(std::exchange(w->first_draw_timer, 0));
  if (!w->first_draw_held) return;
  w->first_draw_held = false;
  if (w->first_draw_handler)
    g_signal_handler_disconnect(w->view, std::exchange(w->first_draw_handler, 0));
  gtk_widget_queue_draw(GTK_WIDGET(w->view));
}

void Shell::apply_config(AppWindow* w, const WindowConfig& config) {
  w->label = config.label;
  w->config = config;
  gtk_window_set_title(w->window, config.title.c_str());
  gtk_window_set_default_size(w->window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_window_set_resizable(w->window, config.resizable);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width);
    hints.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  } else {
    gtk_window_set_geometry_hints(w->window, nullptr, nullptr, GdkWindowHints(0));
  }
  gtk_window_set_position(w->window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
}

std::unique_ptr<AppWindow> Shell::build_window(const WindowConfig& config, const std::string& url,
                                               bool draws_diagrams) {
  auto owned = std::make_unique<AppWindow>();
  AppWindow* w = owned.get();
  w->draws_diagrams = draws_diagrams;
  w->serial = ++next_serial_;
  w->token = random_token();
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_config(w, config);

  w->view = create_view(w);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  g_signal_connect_data(
      w->window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer d) {
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        if (window && GTK_WIDGET(window->window) == widget) wd->shell->on_window_destroyed(window);
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));

  w->load.start(url);
  webkit_web_view_load_uri(w->view, url.c_str());
  return owned;
}

void Shell::schedule_spare(guint delay_ms) {
  if (spare_ || quitting_) return;
  if (book_asked_us_) {
    gint64 workspace_drawn_us = book_asked_us_ + gint64(kAfterBookAskedDelayMs) * 1000;
    gint64 left_ms = (workspace_drawn_us - g_get_monotonic_time() + 999) / 1000;
    if (left_ms > gint64(delay_ms)) delay_ms = guint(left_ms);
  }
  // An earlier time replaces a later one.
  if (spare_timer_) {
    if (spare_due_us_ <= g_get_monotonic_time() + gint64(delay_ms) * 1000) return;
    g_source_remove(spare_timer_);
  }
  spare_due_us_ = g_get_monotonic_time() + gint64(delay_ms) * 1000;
  start_timer(spare_timer_, delay_ms, [](Shell& shell) { shell.make_spare_when_quiet(); });
}

void Shell::start_timer(guint& slot, guint delay_ms, void (*then)(Shell&)) {
  struct Due {
    Shell* shell;
    guint* slot;
    void (*then)(Shell&);
  };
  slot = g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      +[](gpointer data) -> gboolean {
        auto* due = static_cast<Due*>(data);
        *due->slot = 0;
        due->then(*due->shell);
        return G_SOURCE_REMOVE;
      },
      new Due{this, &slot, then}, +[](gpointer data) { delete static_cast<Due*>(data); });
}

bool Shell::user_acting() const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [](const auto& entry) { return entry.second->user_active; });
}

void Shell::make_spare_when_quiet() {
  if (spare_ || quitting_) return;
  if (user_acting()) {
    wait_for_quiet();
  } else {
    make_spare();
  }
}

void Shell::wait_for_quiet() {
  if (quiet_wait_timer_) return;
  start_timer(quiet_wait_timer_, kQuietWaitAtMostMs, [](Shell& shell) { shell.on_quiet(); });
}

void Shell::on_quiet() {
  if (quiet_wait_timer_) g_source_remove(std::exchange(quiet_wait_timer_, 0));
  make_spare();
  offer_spare_book(true);
}

void Shell::make_spare() {
  if (spare_ || quitting_ || windows_.empty()) return;
  if (quiet_wait_timer_) g_source_remove(std::exchange(quiet_wait_timer_, 0));
  // The entry page of the application, as the main window loads it, asked
  // to wait for a window to take it over.
  const WindowConfig& first = context_.config.windows.front();
  std::string url = resolve_window_url(first.url);
  url = url.substr(0, url.find_first_of("?#")) + "?view=spare&for=" + kSpareView;
  WindowConfig config = first;
  config.label = "spare-" + std::to_string(next_serial_ + 1);
  config.visible = false;
  try {
    spare_ = build_window(config, url);
    spare_->made_ahead = true;
    spare_ready_ = false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Quorvelant] no page made ahead of time: %s\n", e.what());
  }
}

AppWindow* Shell::adopt_spare(const WindowConfig& config, const std::string& url) {
  // A page still loading is taken over too: it is further on than a page
  // started now would be. Its process must still be there.
  if (!spare_ || (spare_->page && !spare_->page->alive())) return nullptr;
  if (view_of(url) != kSpareView) return nullptr;
  std::unique_ptr<AppWindow> owned = std::move(spare_);
  bool loaded = spare_ready_;
  spare_ready_ = false;
  AppWindow* w = owned.get();
  apply_config(w, config);
  if (w->page) w->page->set_label(config.label);
  // A later load of the window's page (a reload) starts with the new label.
  install_bridge_script(w->content_manager, *w);
  windows_.emplace(config.label, std::move(owned));
  // The page takes the window's label and address, then draws its view; a
  // page still loading is told once it has loaded (its scripts wait then).
  // One not started yet (its process still starting) loads the window's own
  // address instead, and starts as that window at once.
  Json adopt = Json::object();
  adopt["kind"] = "adopt";
  adopt["label"] = config.label;
  adopt["url"] = url;
  if (loaded) {
    w->page->deliver(adopt);
  } else if (!w->page) {
    w->load.start(url);
    webkit_web_view_load_uri(w->view, url.c_str());
  } else {
    w->pending_adopt = std::move(adopt);
  }
  // A page that drew a book while it waited has named itself already.
  if (const char* title = webkit_web_view_get_title(w->view);
      title && *title && std::string_view(title) != "Quorvelant") {
    gtk_window_set_title(w->window, title);
  }
  // A page still loading is drawn once it has loaded, as a window's own page
  // is: a view drawn before then waits, on this thread, for a web process
  // that waits for this thread to serve the page's files, until WebKit gives
  // up half a second later (every window frozen meanwhile).
  if (!loaded) hold_first_draw(w);
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(w->window));
  schedule_spare(kAfterAdoptionDelayMs);
  return w;
}

WebKitWebView* Shell::create_view(AppWindow* w) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_bridge_script(ucm, *w);
  webkit_user_content_manager_register_script_message_handler(ucm, "quorvelant");
  if (font_sheet_) webkit_user_content_manager_add_style_sheet(ucm, font_sheet_);

  w->content_manager = ucm;
  g_signal_connect_data(
      ucm, "script-message-received::quorvelant",
      G_CALLBACK(+[](WebKitUserContentManager* m, WebKitJavascriptResult* result, gpointer d) {
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        if (!window || window->content_manager != m) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        std::string message = text ? text : "";
        g_free(text);
        wd->shell->handle_message(window, message);
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));

  // Settings are complete before the view exists.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Copy buttons write to the clipboard from a click.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // The pages are documents and forms without 3D or WebGL content; drawing
  // without GPU compositing keeps each web process about a third smaller.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Every window's page runs in one web process: a window opened later needs
  // no process of its own started (about half a second before its page could
  // begin to load), the code the windows share is compiled once, and the
  // memory of a second process is never taken. The view it is related to
  // only names the process. The diagram page alone has a process of its
  // own, so that its long tasks never stop the windows' frames; it is no
  // window a driver could address.
  WebKitWebView* related = nullptr;
  if (!w->draws_diagrams) {
    if (AppWindow* main = find_window("main")) related = main->view;
    for (auto it = windows_.begin(); !related && it != windows_.end(); ++it) {
      related = it->second->view;
    }
  }

  // A related view brings its web context; naming both is refused.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", ucm,
      "is-controlled-by-automation", automation_ && !w->draws_diagrams ? TRUE : FALSE,
      related ? "related-view" : "web-context",
      related ? static_cast<gpointer>(related) : static_cast<gpointer>(web_context_), nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);

  install_context_menu_filter(view);
  install_permission_handler(view);

  // A window shows the page the application gave it. A link, form, refresh
  // or script of that page (a chapter's image-map area, say) never turns it
  // into another page of the application or a page from the web, and a file
  // dropped on it never replaces it.
  g_signal_connect_data(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                     WebKitPolicyDecisionType type, gpointer d) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
          // Whatever led there, a window never shows content named by its
          // address ("blob:", "data:") as its page.
          auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
          const char* uri =
              webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
          if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || !uri ||
              !is_content_address(uri)) {
            return FALSE;
          }
          std::fprintf(stderr, "[Quorvelant] a window does not show %.200s\n", uri);
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          return FALSE;
        }
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* target =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const char* current = webkit_web_view_get_uri(v);
        WindowNavigation navigation;
        navigation.target = target ? target : "";
        navigation.current = current && window && window->page ? current : "";
        navigation.loading = window && window->view == v ? window->load.url() : std::string_view();
        navigation.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        switch (webkit_navigation_action_get_navigation_type(action)) {
          case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            navigation.kind = NavigationKind::Link;
            break;
          case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            navigation.kind = NavigationKind::Form;
            break;
          case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            navigation.kind = NavigationKind::BackForward;
            break;
          case WEBKIT_NAVIGATION_TYPE_RELOAD:
            navigation.kind = NavigationKind::Reload;
            break;
          case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            navigation.kind = NavigationKind::FormResubmit;
            break;
          default:
            navigation.kind = NavigationKind::Other;
        }
        switch (window_navigation_verdict(navigation, kOrigin)) {
          case NavigationVerdict::Follow:
            if (window && window->view == v) window->load.let_through(navigation.target);
            return FALSE;
          case NavigationVerdict::Download:
            webkit_policy_decision_download(decision);
            return TRUE;
          case NavigationVerdict::Refuse:
            break;
        }
        std::fprintf(stderr, "[Quorvelant] a window stays on its page instead of going to %.200s\n",
                     navigation.target.data());
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));

  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer d) {
        if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        if (!window || window->view != v) return;
        if (event == WEBKIT_LOAD_COMMITTED) {
          wd->shell->on_load_committed(window);
        } else if (!std::exchange(window->load_cancelled, false)) {
          wd->shell->on_load_finished(window);
        }
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));
  // A load given up for the next one (a page made ahead of time that a window
  // took over before it committed) ends too; that end is not the page's.
  g_signal_connect_data(
      view, "load-failed",
      G_CALLBACK(
          +[](WebKitWebView* v, WebKitLoadEvent, gchar*, GError* error, gpointer d) -> gboolean {
            auto* wd = static_cast<WindowRef*>(d);
            AppWindow* window = wd->shell->find_window(wd->serial);
            if (window && window->view == v &&
                (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                 g_error_matches(error, WEBKIT_POLICY_ERROR,
                                 WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))) {
              window->load_cancelled = true;
            }
            return FALSE;
          }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));
  // A secondary window is named by its page, in the interface language the
  // page shows, so its title bar follows a language switch; the main window
  // keeps the product name, and a page's placeholder title (the product name
  // alone) replaces no name.
  g_signal_connect_data(
      view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer d) {
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        if (!window || window->view != v || window->label.empty() || window->label == "main")
          return;
        const char* title = webkit_web_view_get_title(v);
        if (!title || !*title || std::string_view(title) == "Quorvelant") return;
        gtk_window_set_title(window->window, title);
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));
  // A page (or the automation driver) closing the view closes its window.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                     if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
                   }),
                   nullptr);
  g_signal_connect_data(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer d) {
        std::fprintf(stderr, "[Quorvelant] web process of %s ended (reason %d)\n",
                     webkit_web_view_get_uri(v) ? webkit_web_view_get_uri(v) : "?",
                     static_cast<int>(reason));
        auto* wd = static_cast<WindowRef*>(d);
        AppWindow* window = wd->shell->find_window(wd->serial);
        if (window && window->view == v) wd->shell->on_web_process_ended(window);
      }),
      new WindowRef{this, w->serial},
      +[](gpointer d, GClosure*) { delete static_cast<WindowRef*>(d); }, GConnectFlags(0));
  return view;
}

void Shell::on_load_committed(AppWindow* w) {
  w->load.committed();
  if (w->page) w->page->mark_gone();
  w->page = std::make_shared<PageLink>(this, w->view, w->label);
  // A page the user was acting in is gone with its word that they stopped.
  w->user_active = false;
}

void Shell::schedule_book_offer(guint delay_ms) {
  if (offer_timer_) g_source_remove(offer_timer_);
  start_timer(offer_timer_, delay_ms, [](Shell& shell) { shell.offer_spare_book(); });
}

namespace {

// The book a reader window shows, from its address; empty for any other window.
std::string reader_book_of(const AppWindow& w) {
  try {
    std::string url = resolve_window_url(w.config.url);
    return view_of(url) == kSpareView ? query_param(url, "bookPath") : std::string();
  } catch (const AppError&) {
    return {};
  }
}

}  // namespace

bool Shell::reader_open_for(const std::string& book_path) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const auto& entry) { return reader_book_of(*entry.second) == book_path; });
}

void Shell::offer_spare_book(bool even_if_acting) {
  if (offer_timer_ || spare_book_.empty() || !spare_ || !spare_ready_ || !spare_->page ||
      spare_->offered_book == spare_book_) {
    return;
  }
  // A book whose reader is open is shown in that window when asked for
  // again: drawn ahead, it would only take the frames of the windows open.
  // It is drawn once that reader has closed.
  if (reader_open_for(spare_book_)) return;
  // Drawing the book stalls every page a moment, as making the page does.
  if (!even_if_acting && user_acting()) {
    wait_for_quiet();
    return;
  }
  spare_->offered_book = spare_book_;
  Json prepare = Json::object();
  prepare["kind"] = "prepare";
  prepare["bookPath"] = spare_book_;
  spare_->page->deliver(prepare);
}

// How long after the main window's page has loaded the heaps are trimmed: by
// then the page has fetched the code it starts with.
constexpr guint kTrimAfterStartSeconds = 2;

void Shell::on_load_finished(AppWindow* w) {
  release_first_draw(w);
  // Building the configuration and answering the page's first requests (each
  // file decompressed whole, on this thread or a worker's) leave megabytes of
  // freed memory that the heaps of the main and worker threads keep; they go
  // back to the system once. A later surge of work is the allocator's to
  // manage.
  if (w->label == "main" && !trimmed_after_start_ && !trim_timer_) {
    trim_timer_ = g_timeout_add_seconds(
        kTrimAfterStartSeconds,
        +[](gpointer self) -> gboolean {
          auto* shell = static_cast<Shell*>(self);
          shell->trim_timer_ = 0;
          shell->trimmed_after_start_ = true;
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  if (w == spare_.get()) {
    spare_ready_ = true;
    offer_spare_book();
  }
  if (w->pending_adopt && w->page) {
    w->page->deliver(*w->pending_adopt);
    w->pending_adopt.reset();
  }
}

void Shell::on_web_process_ended(AppWindow* w) {
  release_first_draw(w);
  if (w == diagrams_.get()) {
    // Not from within the view's own signal.
    post([this, serial = w->serial] {
      if (diagrams_ && diagrams_->serial == serial) drop_diagram_page(true);
    });
    return;
  }
  // A window's page whose process ended shows its last frame for good and
  // answers nothing: the page is gone (a run it carried ends with it), and
  // is loaded again where it was. The windows share one process: each of
  // them is told, and each loads again.
  if (w != spare_.get()) {
    if (w->page) w->page->mark_gone();
    post([this, serial = w->serial] {
      AppWindow* window = find_window(serial);
      if (window && window != spare_.get() && window != diagrams_.get() && !quitting_) {
        reload_after_crash(window);
      }
    });
    return;
  }
  // A page made ahead of time whose process ended would give the next window
  // an empty view: it is dropped and made again.
  // Not from within the view's own signal.
  post([this, serial = w->serial] {
    if (!spare_ || spare_->serial != serial) return;
    gtk_widget_destroy(GTK_WIDGET(spare_->window));
    schedule_spare(kNextSpareDelayMs);
  });
}

void Shell::reload_after_crash(AppWindow* w) {
  const gint64 now = g_get_monotonic_time();
  while (!w->reloads_us.empty() && now - w->reloads_us.front() > kReloadSpanSeconds * 1000000) {
    w->reloads_us.pop_front();
  }
  if (w->reloads_us.size() >= kMostReloads) {
    std::fprintf(stderr, "[Quorvelant] the page of window %s ended again; it stays as it is\n",
                 w->label.c_str());
    return;
  }
  w->reloads_us.push_back(now);
  std::string url;
  const gchar* shown = webkit_web_view_get_uri(w->view);
  if (shown && is_app_url(shown)) {
    url = shown;
  } else {
    try {
      url = resolve_window_url(w->config.url);
    } catch (const AppError&) {
      return;
    }
  }
  std::vector<std::pair<std::string, std::string>> params{{"reloaded", "1"}};
  if (!w->place.empty()) params.emplace_back("place", w->place);
  url = with_query_params(url, params);
  std::fprintf(stderr, "[Quorvelant] loading the page of window %s again\n", w->label.c_str());
  w->load.start(url);
  webkit_web_view_load_uri(w->view, url.c_str());
}

void Shell::on_window_destroyed(AppWindow* w) {
  if (w->first_draw_timer) g_source_remove(std::exchange(w->first_draw_timer, 0));
  if (w->page) w->page->mark_gone();
  std::unique_ptr<AppWindow> owned;
  if (w == spare_.get()) {
    owned = std::move(spare_);
    spare_ready_ = false;
  } else if (w == diagrams_.get()) {
    owned = std::move(diagrams_);
    diagrams_ready_ = false;
  } else if (auto it = windows_.find(w->label); it != windows_.end() && it->second.get() == w) {
    owned = std::move(it->second);
    windows_.erase(it);
    if (!windows_.empty()) {
      diagram_asker_may_be_gone();
      // The book the page made ahead waits to draw may be this reader's.
      if (!reader_book_of(*owned).empty()) {
        post([this] { offer_spare_book(); });
      }
    }
  }
  // Deleted once GTK has finished destroying it.
  if (owned) {
    post([p = owned.release()] { delete p; });
  }
  if (windows_.empty() && !quitting_) {
    // The last window closed: the page made ahead of time goes with it.
    quitting_ = true;
    if (spare_timer_) g_source_remove(spare_timer_);
    spare_timer_ = 0;
    if (quiet_wait_timer_) g_source_remove(std::exchange(quiet_wait_timer_, 0));
    if (offer_timer_) g_source_remove(std::exchange(offer_timer_, 0));
    if (trim_timer_) g_source_remove(trim_timer_);
    trim_timer_ = 0;
    if (spare_) gtk_widget_destroy(GTK_WIDGET(spare_->window));
    if (diagram_timeout_timer_) g_source_remove(std::exchange(diagram_timeout_timer_, 0));
    if (diagram_idle_timer_) g_source_remove(std::exchange(diagram_idle_timer_, 0));
    if (diagram_ahead_timer_) g_source_remove(std::exchange(diagram_ahead_timer_, 0));
    if (diagrams_) gtk_widget_destroy(GTK_WIDGET(diagrams_->window));
    gtk_main_quit();
  }
}

void Shell::emit_event(const std::string& event, const Json& payload, const std::string& source,
                       const std::optional<std::string>& target) {
  Json m = Json::object();
  m["kind"] = "event";
  m["event"] = event;
  m["payload"] = payload;
  m["windowLabel"] = source;
  for (auto& [label, w] : windows_) {
    if (target && label != *target) continue;
    if (w->page) w->page->deliver(m);
  }
  // The page made ahead of time follows what every window follows (the
  // interface language, for one).
  if (!target && spare_ && spare_->page) spare_->page->deliver(m);
}

void Shell::emit_to_page(PageLink& page, const std::string& event, const Json& payload) {
  Json m = Json::object();
  m["kind"] = "event";
  m["event"] = event;
  m["payload"] = payload;
  m["windowLabel"] = std::string();
  page.deliver(m);
}

void Shell::handle_message(AppWindow* w, const std::string& text) {
  // Only the application's own page in the window's top frame may call: it
  // alone knows the window's token, and the view must show our origin.
  const gchar* uri = webkit_web_view_get_uri(w->view);
  if (!uri || !is_app_url(uri) || !w->page) return;
  Json message;
  RepeatedJsonKeys repeated;
  try {
    message = parse_json_noting_repeats(text, repeated);
  } catch (const std::exception&) {
    return;
  }
  if (!message.is_object()) return;
  auto token = message.find("token");
  if (token == message.end() || !token->is_string() || token->get<std::string>() != w->token) {
    return;
  }
  auto id_it = message.find("id");
  auto cmd_it = message.find("cmd");
  if (id_it == message.end() || !id_it->is_number_integer() || cmd_it == message.end() ||
      !cmd_it->is_string()) {
    return;
  }
  int64_t id = id_it->get<int64_t>();
  std::string name = cmd_it->get<std::string>();
  Json args = message.contains("args") ? message["args"] : Json::object();
  std::shared_ptr<PageLink> page = w->page;

  // The diagram page draws diagrams and does nothing else.
  if (w->draws_diagrams) {
    if (name == kDiagramDrawnMessage) diagram_drawn(page, id, args);
    return;
  }
  if (name == kDrawDiagramMessage) {
    ask_diagram(page, id, std::move(args));
    return;
  }

  if (name == kUserActiveMessage) {
    auto active = args.is_object() ? args.find("active") : args.end();
    w->user_active = active != args.end() && active->is_boolean() && active->get<bool>();
    if (!w->user_active && !user_acting()) {
      if (quiet_wait_timer_) on_quiet();
      make_expected_diagram_page_when_quiet();
    }
    return;
  }

  if (name == kKeepPlaceMessage) {
    auto place = args.is_object() ? args.find("place") : args.end();
    if (place != args.end() && place->is_string() &&
        place->get_ref<const std::string&>().size() <= kMostPlaceBytes) {
      w->place = place->get<std::string>();
    }
    return;
  }

  if (name == kExpectWindowMessage) {
    auto view = args.is_object() ? args.find("view") : args.end();
    const std::string named =
        view != args.end() && view->is_string() ? view->get<std::string>() : std::string();
    if (named == kSpareView) {
      make_spare();
    } else if (named == kDiagramsExpected) {
      expect_diagrams(page);
    }
    return;
  }

  if (is_plugin_operation(name)) {
    handle_plugin(page, id, name, std::move(args));
    return;
  }
  if (!host_) {
    page->deliver_reply(id, false, Json("Command " + name + " not found"));
    return;
  }
  if (name == kSpareSignCommand && w->label == "main") {
    book_asked_us_ = g_get_monotonic_time();
    schedule_spare(kAfterBookAskedDelayMs);
    if (args.is_object() && args.contains("bookPath") && args["bookPath"].is_string()) {
      spare_book_ = args["bookPath"].get<std::string>();
      schedule_book_offer(kAfterBookAskedDelayMs);
    }
  }
  if (name == kSpareSignCommand && w->made_ahead && args.is_object() &&
      !args.contains(kFirstScreenArg)) {
    schedule_spare(kAfterReaderDrawnDelayMs);
  }
  CommandCall call;
  call.name = name;
  call.args = std::move(args);
  call.repeated_keys = repeated_keys_under(repeated, "/args");
  call.window_label = w->label;
  call.when_page_gone = [weak = std::weak_ptr<PageLink>(page)](std::function<void()> fn) {
    if (auto alive = weak.lock()) {
      alive->on_gone(std::move(fn));
    } else {
      fn();
    }
  };
  call.text_responder = [page, id](bool ok, const std::string& value_json) {
    page->deliver_reply_text(id, ok, value_json);
  };
  host_->dispatcher().dispatch(std::move(call));
}

void Shell::handle_plugin(const std::shared_ptr<PageLink>& page, int64_t id,
                          const std::string& name, Json args) {
  if (!context_.permissions->allowed(name, page->label())) {
    page->deliver_reply(id, false, Json(acl_refusal(name)));
    return;
  }
  // "plugin:<extension>|<operation>"
  std::string rest = name.substr(std::string_view("plugin:").size());
  size_t bar = rest.find('|');
  std::string plugin = rest.substr(0, bar);
  std::string operation = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
  HostContext* host = host_ ? &host_->context() : nullptr;
  PluginCall call(plugin, operation, std::move(args), page, id, host);
  try {
    if (plugin == "window" || plugin == "webview" || plugin == "event" || plugin == "app") {
      handle_window_plugin(*this, call);
    } else if (plugin == "dialog") {
      handle_dialog_plugin(*this, call);
    } else if (plugin == "opener") {
      handle_opener_plugin(*this, call);
    } else if (const PluginHandler* handler = find_plugin(plugin)) {
      (*handler)(call);
    } else {
      call.not_found();
    }
  } catch (const AppError& e) {
    call.reject(e.text());
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

}  // namespace qv::shell
