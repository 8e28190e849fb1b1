/*
 * Loads local documents into offscreen web views and prints them to PDF files. The three public
 * calls hop to the GTK thread through run_on_gtk and return once the load or print has been
 * started; the result arrives later through on_load or done, called from WebKit signals. Each
 * window is a View in views_, which is touched on the GTK thread, while stopped_ is guarded by mu_
 * because calling threads read it. A label is opened first, then printed, then closed, and a close
 * during a print is carried out when the print finishes.
 */
#include "shell/print_views.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "common/app_error.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

// The inner size of a print window (a US letter page at 96 dpi), as the
// exported document was laid out for.
constexpr int kViewWidth = 816;
constexpr int kViewHeight = 1056;

}  // namespace

// State of one print window. Its address is the data of the signal handlers, so a View stays at
// one place on the heap, and its handlers are disconnected before it is freed.
struct PrintViews::View {
  PrintViews* owner = nullptr;
  std::string label;
  std::string url;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::function<void(bool, const std::string&)> on_load;  // emptied once called
  // While a print runs.
  WebKitPrintOperation* print = nullptr;
  // Emptied before it is called, like on_load, so a print reports its end at most once.
  std::function<void(PrintEnd, const std::string&)> done;
  std::string output_path;
  // Empty at the end of a print means success; other text is the reason passed to done.
  std::string print_error;
  // Set only while print is non-null; on_print_finished then destroys the window.
  bool close_requested = false;
};

PrintViews::PrintViews(Shell& shell) : shell_(shell) {}

// The context is released last, after stop() has destroyed the views that use it. If stop()
// already ran, the call here returns at once.
PrintViews::~PrintViews() {
  stop();
  if (context_) g_object_unref(context_);
}

// The flag is set under the lock, but the lock is released before the callbacks run, so one that
// asks stopped() does not deadlock. A second call does nothing.
void PrintViews::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // The event loop has ended: nothing will load or print any more.
  for (auto& [label, view] : views_) {
    if (view->on_load) std::exchange(view->on_load, nullptr)(false, "the application is closing");
    if (view->done) std::exchange(view->done, nullptr)(PrintEnd::Abandoned, "");
    if (view->print) {
      // Both disconnects come before the objects are let go, so a late signal cannot reach a View
      // that views_.clear() frees.
      g_signal_handlers_disconnect_by_data(view->print, view.get());
      g_object_unref(view->print);
      view->print = nullptr;
    }
    g_signal_handlers_disconnect_by_data(view->web_view, view.get());
    gtk_widget_destroy(view->window);
  }
  views_.clear();
}

// fn is copied into the post, but what it captures by reference lives in the caller's frame. The
// caller therefore stays until fn has run, and may leave early only when stopped_ is set, which
// requires that the event loop has ended.
void PrintViews::run_on_gtk(const std::function<void()>& fn) {
  // The thread that owns the main context runs fn directly: it would otherwise wait for a post
  // that only it can carry out.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr error;
  };
  // Shared by the waiter and the posted function, since the waiter may leave first by throwing.
  auto outcome = std::make_shared<Outcome>();
  shell_.post([fn, outcome] {
    std::exception_ptr error;
    // An exception must not unwind into the GLib loop that runs the post, so it is stored and
    // rethrown on the waiting thread.
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(outcome->mu);
    outcome->finished = true;
    outcome->error = error;
    outcome->cv.notify_all();
  });
  std::unique_lock lock(outcome->mu);
  // stop() does not signal cv, so the wait wakes every 100 ms to look at stopped_. Here mu_ is
  // taken while outcome->mu is held; no code may take the two in the opposite order.
  while (!outcome->cv.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return outcome->finished; })) {
    std::lock_guard stop_lock(mu_);
    if (stopped_) throw AppError::message("the application is closing");
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
}

// The answer can be out of date as soon as it is returned; run_on_gtk checks the flag again while
// it waits.
bool PrintViews::stopped() {
  std::lock_guard lock(mu_);
  return stopped_;
}

void PrintViews::open_print_window(const std::string& label, const std::string& file_url,
                                   std::function<void(bool, const std::string&)> on_load) {
  if (stopped()) throw AppError::message("the application is closing");
  run_on_gtk([&] { create(label, file_url, std::move(on_load)); });
}

// The checks and the start run in one call on the GTK thread, so no other print or close can come
// between them. A refusal is thrown to the caller, and done is then never called.
void PrintViews::print_window_to_pdf(const std::string& label, const std::string& output_path,
                                     const PageMargins& margins,
                                     std::function<void(PrintEnd, const std::string&)> done) {
  if (stopped()) throw AppError::message("the application is closing");
  run_on_gtk([&] {
    View* view = find(label);
    if (!view || view->close_requested) throw AppError::message("no print window " + label);
    if (view->print) throw AppError::message("the print window " + label + " is printing");
    start_print(*view, output_path, margins, std::move(done));
  });
}

void PrintViews::close_print_window(const std::string& label) {
  if (stopped()) return;
  try {
    run_on_gtk([&] {
      View* view = find(label);
      if (!view) return;
      // A running print keeps its window; it goes when the print ends.
      if (view->print) {
        view->close_requested = true;
        return;
      }
      destroy(label);
    });
  } catch (const AppError&) {
    // Closing: the windows go with the application.
  }
}

// Returns null for an unknown label. The pointer holds until destroy() or stop() frees the View;
// adding other views does not move it.
PrintViews::View* PrintViews::find(const std::string& label) {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second.get();
}

// Created on first use and shared by all print views; the reference held here lasts until the
// destructor.
WebKitWebContext* PrintViews::context() {
  if (!context_) {
    // Nothing of a printed document is kept: no cookies, caches or storage.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  return context_;
}

void PrintViews::create(const std::string& label, const std::string& file_url,
                        std::function<void(bool, const std::string&)> on_load) {
  // A label stays taken until destroy(), also while a requested close waits for a print. On this
  // refusal on_load is dropped without a call.
  if (views_.count(label))
    throw AppError::message("a window with the label `" + label + "` already exists");
  auto view = std::make_unique<View>();
  view->owner = this;
  view->label = label;
  view->url = file_url;
  view->on_load = std::move(on_load);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view->web_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "settings", settings, nullptr));
  g_object_unref(settings);

  // The document is the only page this view may show: every other
  // navigation (links, refreshes, new windows) is refused.
  g_signal_connect(view->web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* v = static_cast<View*>(data);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       WebKitNavigationAction* action =
                           webkit_navigation_policy_decision_get_navigation_action(
                               WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri =
                           webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (uri && v->url == uri) return FALSE;
                     }
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   view.get());
  g_signal_connect(view->web_view, "load-changed", G_CALLBACK(&PrintViews::on_load_changed),
                   view.get());
  g_signal_connect(view->web_view, "load-failed", G_CALLBACK(&PrintViews::on_load_failed),
                   view.get());
  g_signal_connect(
      view->web_view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* v = static_cast<View*>(data);
        // Kept as well as reported: if a print is running and its finished signal still arrives,
        // that print counts as failed.
        v->print_error = "the web process of the print view ended";
        if (v->on_load) std::exchange(v->on_load, nullptr)(false, v->print_error);
      }),
      view.get());

  // Never shown on the screen, never in a task bar.
  view->window = gtk_offscreen_window_new();
  gtk_widget_set_size_request(GTK_WIDGET(view->web_view), kViewWidth, kViewHeight);
  // The container takes over the web view's floating reference, so destroying the window later
  // lets go of the web view too.
  gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->web_view));
  gtk_widget_show_all(view->window);

  // Read before the unique_ptr is moved away. The View is in the map before loading starts, and
  // the move leaves its address, which the handlers hold, unchanged.
  WebKitWebView* web_view = view->web_view;
  views_.emplace(label, std::move(view));
  webkit_web_view_load_uri(web_view, file_url.c_str());
}

void PrintViews::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (event == WEBKIT_LOAD_FINISHED && view->on_load) {
    std::exchange(view->on_load, nullptr)(true, "");
  }
}

// A document that cannot be loaded still ends its load (with an error page),
// so the failure is reported here, before that end. Only the document's own
// address counts: a failed load of anything else leaves the document as it is.
gboolean PrintViews::on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* failing_uri,
                                    GError* error, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (view->on_load && failing_uri && view->url == failing_uri) {
    std::string why = error && error->message ? error->message : "the document did not load";
    std::exchange(view->on_load, nullptr)(false, why);
  }
  // FALSE lets WebKit go on with its own handling; the finished event that follows finds on_load
  // empty and reports nothing more.
  return FALSE;
}

// A failure to form the URI is thrown before the View is changed, so the window stays ready for
// another print. From the moment view.print is set, the window counts as busy.
void PrintViews::start_print(View& view, const std::string& output_path, const PageMargins& margins,
                             std::function<void(PrintEnd, const std::string&)> done) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(output_path.c_str(), nullptr, &error);
  if (!uri) {
    std::string why = error ? error->message : "no file URI";
    g_clear_error(&error);
    throw AppError::message(why);
  }
  // The file printer of GTK writes the PDF without a dialog or a print
  // service.
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_top_margin(setup, margins.top, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, margins.right, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, margins.bottom, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, margins.left, GTK_UNIT_MM);

  view.print = webkit_print_operation_new(view.web_view);
  webkit_print_operation_set_print_settings(view.print, settings);
  webkit_print_operation_set_page_setup(view.print, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  view.done = std::move(done);
  view.output_path = output_path;
  // Text left from earlier would make a successful print report Failed.
  view.print_error.clear();
  // Both handlers are connected before the print starts, so no end of it can be missed.
  g_signal_connect(view.print, "failed", G_CALLBACK(&PrintViews::on_print_failed), &view);
  g_signal_connect(view.print, "finished", G_CALLBACK(&PrintViews::on_print_finished), &view);
  webkit_print_operation_print(view.print);
}

// Only records the reason: WebKit emits finished after failed, and the result is reported there,
// once.
void PrintViews::on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* view = static_cast<View*>(data);
  view->print_error = error && error->message ? error->message : "the print failed";
}

void PrintViews::on_print_finished(WebKitPrintOperation* op, gpointer data) {
  auto* view = static_cast<View*>(data);
  // The operation is let go and print set to null before done runs, so the window no longer counts
  // as printing when the caller hears the result. done is called even if a close was requested
  // meanwhile.
  g_signal_handlers_disconnect_by_data(op, view);
  g_object_unref(view->print);
  view->print = nullptr;
  if (view->done) {
    auto done = std::exchange(view->done, nullptr);
    if (view->print_error.empty()) {
      done(PrintEnd::Printed, "");
    } else {
      done(PrintEnd::Failed, view->print_error);
    }
  }
  if (view->close_requested) {
    // The export stopped waiting: what this print wrote belongs to nobody.
    if (!view->output_path.empty()) ::unlink(view->output_path.c_str());
    view->owner->destroy(view->label);
  }
}

// Called only when no print runs, so there is no done left to answer; a load still pending is
// reported as failed. An unknown label is ignored.
void PrintViews::destroy(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end()) return;
  // Taken out of the map first, so a lookup from on_load no longer finds the label, while the View
  // itself lives until its window has been destroyed.
  std::unique_ptr<View> view = std::move(it->second);
  views_.erase(it);
  g_signal_handlers_disconnect_by_data(view->web_view, view.get());
  if (view->on_load) std::exchange(view->on_load, nullptr)(false, "the print window was closed");
  gtk_widget_destroy(view->window);
}

}  // namespace qv::shell
