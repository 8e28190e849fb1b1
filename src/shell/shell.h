// The desktop shell over GTK 3 and WebKitGTK: windows with web views, the
// custom scheme that serves the embedded user interface, the bridge between
// pages and the host, and the built-in extensions.
//
// Threads: everything here runs on the GTK thread except Shell::post and the
// PageLink members documented as thread-safe.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "services/app_config/app_context.h"
#include "services/app_config/window_navigation.h"
#include "shell/plugin.h"

namespace qv {
class Host;
}

namespace qv::shell {

class Shell;

// The scheme and host of the application's own pages.
inline constexpr const char* kScheme = "quorvelant";
inline constexpr const char* kOrigin = "quorvelant://app";
// The window event that says a book changed: {bookId, bookPath, revision, change}.
inline constexpr const char* kBookChangedEvent = "quorvelant:book-changed";
// The event that tells the page which started a download how it ended, sent to
// that page only: {url, status: "saved", file, folder} with the name the file
// took in the downloads folder, or {url, status: "failed", reason, folder}.
inline constexpr const char* kDownloadEndedEvent = "quorvelant:download-ended";

// True for an address on the application's own origin.
bool is_app_url(std::string_view url);

// One loaded page of one window. Created when a document is committed in the
// window's web view; dies when the next one is committed or the window goes
// away. Thread-safe except where noted.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  PageLink(Shell* shell, WebKitWebView* view, std::string label);

  // The window's label; it changes when a page made ahead of time is taken
  // over by a new window.
  std::string label() const;
  void set_label(std::string label);
  bool alive() const { return alive_.load(); }

  // Queues a message to the page; messages arrive in the order queued.
  // Dropped once the page is gone.
  void deliver(const Json& message);
  void deliver_reply(int64_t id, bool ok, Json value);
  // The same with the value given as compact JSON text.
  void deliver_reply_text(int64_t id, bool ok, const std::string& value_json);

  void on_gone(std::function<void()> fn);

  // GTK thread only: marks the page gone and runs the callbacks.
  void mark_gone();

 private:
  void deliver_text(std::string text);

  Shell* shell_;
  WebKitWebView* view_;  // touched on the GTK thread only, while alive
  mutable std::mutex mu_;
  std::string label_;
  std::atomic<bool> alive_{true};
  std::vector<std::function<void()>> gone_;
};

struct AppWindow {
  // Never reused while the process runs; signals find their window by it.
  uint64_t serial = 0;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content_manager = nullptr;  // owned by the view
  // Authenticates the bridge's messages from this window's top frame.
  std::string token;
  std::shared_ptr<PageLink> page;
  WindowConfig config;
  // The page the shell is loading into the window, until that page commits.
  WindowLoad load;
  // The message that hands a page made ahead of time to the window that took
  // it over before the page had loaded; sent once it has.
  std::optional<Json> pending_adopt;
  // Its view draws nothing until its first page has loaded (or a while at
  // most), and the timer that ends that at the latest.
  bool first_draw_held = false;
  guint first_draw_timer = 0;
  gulong first_draw_handler = 0;  // the view's draw handler while its first draw is held
  // A page made ahead of time for the next reader, or a window that took
  // one over.
  bool made_ahead = false;
  // The book this page made ahead of time was last told to draw.
  std::string offered_book;
  // Its last load was cancelled by a newer one: the end reported next is
  // that load's, and the page it shows is still to come.
  bool load_cancelled = false;
  // The user acts in its page (as its page script last told).
  bool user_active = false;
  // The hidden page that draws the windows' diagrams in a web process of its
  // own (see Shell::ask_diagram).
  bool draws_diagrams = false;
  // Where its page is (the view and book it shows), as the page last said,
  // given back to the page when it is loaded again after its web process
  // ended; and when those loads happened, to give up on a page that ends
  // its process again and again.
  std::string place;
  std::deque<gint64> reloads_us;
};

class Shell {
 public:
  Shell(AppContext context, bool automation);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Connects the command dispatcher (set before run).
  void set_host(Host* host) { host_ = host; }
  // A style sheet every page gets (set before run()).
  void set_font_style_sheet(const std::string& css);
  Host* host() const { return host_; }
  const AppContext& context() const { return context_; }
  bool automation() const { return automation_; }

  // Creates the web context, the configured windows, runs the set-up hook and
  // the event loop. Returns when the last window has closed.
  void run();

  // Runs `fn` on the GTK thread, after everything posted before it. Any
  // thread.
  void post(std::function<void()> fn);

  // GTK thread. Creates a window with a web view loading `config.url` (a
  // page of the application). Throws AppError for a label in use or a page
  // outside the application.
  AppWindow* create_window(const WindowConfig& config);
  AppWindow* find_window(std::string_view label);
  // Any window by its serial, the page made ahead of time included.
  AppWindow* find_window(uint64_t serial);
  // The same by its web view.
  AppWindow* find_window(WebKitWebView* view);
  std::vector<std::string> window_labels() const;

  // GTK thread. Sends a window event to every window (or to `target` only).
  void emit_event(const std::string& event, const Json& payload, const std::string& source,
                  const std::optional<std::string>& target);
  // GTK thread. Sends a window event to one loaded page only (dropped once
  // that page is gone); it comes from the shell itself.
  void emit_to_page(PageLink& page, const std::string& event, const Json& payload);

  // GTK thread. The bridge's entry: one message from a page.
  void handle_message(AppWindow* window, const std::string& text);

 private:
  static gboolean drain_queue(gpointer self);
  void on_window_destroyed(AppWindow* window);
  void on_load_committed(AppWindow* window);
  void on_load_finished(AppWindow* window);
  void on_web_process_ended(AppWindow* window);
  // Loads a window's page again after its web process ended, where it was.
  void reload_after_crash(AppWindow* window);
  void hold_first_draw(AppWindow* window);
  void release_first_draw(AppWindow* window);
  // The GTK window and web view of a window, loading `url`; not yet listed.
  std::unique_ptr<AppWindow> build_window(const WindowConfig& config, const std::string& url,
                                          bool draws_diagrams = false);
  void apply_config(AppWindow* window, const WindowConfig& config);
  // The page made ahead of time for the next reader window.
  void schedule_spare(guint delay_ms);
  // Runs `then` once, `delay_ms` from now; `slot` holds the timer's id until
  // then (0 once it has fired), for removing it sooner.
  void start_timer(guint& slot, guint delay_ms, void (*then)(Shell&));
  // Makes the page now, or once the user acts in no window (see
  // schedule_spare).
  void make_spare_when_quiet();
  bool user_acting() const;
  // Arms the wait for every window to go quiet (kQuietWaitAtMostMs at most);
  // on_quiet then makes the page and hands it the book, whichever is due.
  void wait_for_quiet();
  void on_quiet();
  void make_spare();
  AppWindow* adopt_spare(const WindowConfig& config, const std::string& url);
  // Hands the page made ahead of time the book the main window went to (once
  // that page has loaded and the offer is due), so it draws that book's
  // reader while it waits.
  void offer_spare_book(bool even_if_acting = false);
  // Whether a reader window shows the book at `book_path`.
  bool reader_open_for(const std::string& book_path) const;
  void schedule_book_offer(guint delay_ms);
  void handle_plugin(const std::shared_ptr<PageLink>& page, int64_t id, const std::string& name,
                     Json args);
  // Diagrams: a page's ask to have one drawn, the diagram page's answer, and
  // what happens as that page loads, ends or idles.
  void ask_diagram(const std::shared_ptr<PageLink>& page, int64_t id, Json args);
  // A page says it will likely ask for diagrams (it shows a book that holds
  // some): the diagram page is made once the windows are quiet, and kept
  // while that page is open.
  void expect_diagrams(const std::shared_ptr<PageLink>& page);
  void keep_diagram_asker(const std::shared_ptr<PageLink>& page);
  // Looks, `delay_ms` from now, whether a page that asked for diagrams or
  // said it would is still open: the diagram page is closed when none is.
  void look_at_diagram_askers_in(guint delay_ms);
  // Whether a page that asked for diagrams or said it would is still open
  // (the pages gone since are forgotten).
  bool diagram_asker_open();
  // A window closed: it may have been the last page that needed diagrams.
  void diagram_asker_may_be_gone();
  // Every window went quiet: the diagram page a page said it would need is
  // made once they stay quiet a while.
  void make_expected_diagram_page_when_quiet();
  void diagram_drawn(const std::shared_ptr<PageLink>& page, int64_t id, const Json& args);
  void send_next_diagram();
  // Makes the diagram page unless it is there; false when it cannot be made.
  bool make_diagram_page();
  // Answers the ask being drawn (if `ask` is that one) and lets the next go.
  void answer_diagram(uint64_t ask, Json value);
  void on_diagram_page_loaded();
  void drop_diagram_page(bool failed);
  WebKitWebView* create_view(AppWindow* window);
  void show_main();

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

  AppContext context_;
  bool automation_;
  Host* host_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  // Every page's font lists, cut down to this machine's fonts.
  WebKitUserStyleSheet* font_sheet_ = nullptr;
  std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
  bool main_handed_to_automation_ = false;
  int automation_windows_ = 0;
  uint64_t next_serial_ = 0;
  // A hidden window whose page loads the reader's code and waits for a
  // reader window to take it over; not listed among the windows.
  std::unique_ptr<AppWindow> spare_;
  // Its page has loaded (its scripts ran and it waits).
  bool spare_ready_ = false;
  // The book the main window last asked for: the page made ahead of time is
  // told it (each page once), since its reader is the likeliest next window,
  // closed and opened again or opened anew.
  std::string spare_book_;
  guint spare_timer_ = 0;
  // When that timer fires (monotonic clock, microseconds).
  gint64 spare_due_us_ = 0;
  // The hidden page that draws diagrams, made at the first ask and closed
  // once none has come for a while; whether it has loaded; the asks not yet
  // answered in the order they came (the first is the one being drawn once
  // sent), the timers that give up on it and close the page; and how often
  // the page failed (its process ended, or it stopped answering).
  struct DiagramAsk {
    uint64_t serial = 0;
    std::shared_ptr<PageLink> page;
    int64_t id = 0;
    Json args;
  };
  std::unique_ptr<AppWindow> diagrams_;
  bool diagrams_ready_ = false;
  bool diagram_sent_ = false;
  std::deque<DiagramAsk> diagram_asks_;
  // The pages that asked for a diagram or said they would (a page is gone
  // once its window closes or it loads another document).
  std::vector<std::weak_ptr<PageLink>> diagram_askers_;
  uint64_t next_diagram_ask_ = 0;
  guint diagram_timeout_timer_ = 0;
  guint diagram_idle_timer_ = 0;
  int diagram_failures_ = 0;
  // A page said it would ask for diagrams: the page is made once every
  // window has been quiet a while (kDiagramPageAheadQuietMs), by this timer.
  bool diagrams_expected_ = false;
  guint diagram_ahead_timer_ = 0;
  // When the main window last asked for a book (monotonic clock,
  // microseconds; 0 before it has).
  gint64 book_asked_us_ = 0;
  // A page, or the book for it, that came due while the user acted in a
  // window: made or handed over when this fires, if the windows have not all
  // gone quiet before then.
  guint quiet_wait_timer_ = 0;
  // Until it fires, the book is not offered yet.
  guint offer_timer_ = 0;
  // Returns the heaps' free pages once, a while after the main window's page
  // has loaded (0 when not pending).
  guint trim_timer_ = 0;
  bool trimmed_after_start_ = false;
  bool quitting_ = false;

  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
};

// What the page script tells the shell when the user starts acting in its
// page (scrolls, clicks, types) and once they have stopped (args {active});
// not a command: nothing answers it.
inline constexpr const char* kUserActiveMessage = "shell:user-active";
// What a page tells the shell when a window of a view will likely open soon
// (args {view}): the user points at what opens it. Not a command either.
inline constexpr const char* kExpectWindowMessage = "shell:expect-window";
// What a page tells the shell of where it is (args {place}: a short JSON
// text), so that a page loaded again after its web process ended goes back
// there (it gets it as the query parameter "place", with "reloaded=1").
// Nothing answers it.
inline constexpr const char* kKeepPlaceMessage = "shell:keep-place";
// The view a page names in it when it will likely ask for diagrams soon (see
// Shell::expect_diagrams).
inline constexpr const char* kDiagramsExpected = "diagrams";
// A page asks for a diagram to be drawn (args {id, text, theme, fontSize,
// useMaxWidth}); answered with {svg}, with {error} when it cannot be drawn,
// or refused when no diagram page can serve (the page then draws it itself).
inline constexpr const char* kDrawDiagramMessage = "shell:draw-diagram";
// The event that hands the diagram page an ask (the args above and {ask}),
// and what the diagram page answers with (args {ask, svg} or {ask, error}).
inline constexpr const char* kDiagramAskEvent = "shell:diagram-ask";
// The diagram page first sends it with {ready: true}, once it listens for asks.
inline constexpr const char* kDiagramDrawnMessage = "shell:diagram-drawn";

// The page script installed in every window's top frame: the bridge object,
// the opener's link handling and the dialog overrides. `label` and `token`
// are this window's.
std::string bridge_page_script(const std::string& label, const std::string& token);

// Built-in extensions (GTK thread).
void handle_window_plugin(Shell& shell, PluginCall& call);
void handle_dialog_plugin(Shell& shell, PluginCall& call);
void handle_opener_plugin(Shell& shell, PluginCall& call);

// Installs the context-menu filter in a web view.
void install_context_menu_filter(WebKitWebView* view);

// Saves the pages' downloads in the user's downloads folder, never over a file,
// and tells the page that started one how it ended.
void install_download_handler(WebKitWebContext* context, Shell* shell);

// Grants the clipboard requests of the application's own pages in a view.
void install_permission_handler(WebKitWebView* view);

// Registers the custom scheme that serves the embedded user interface.
void register_app_scheme(WebKitWebContext* context,
                         std::shared_ptr<const EmbeddedAssetTable> assets);

}  // namespace qv::shell
