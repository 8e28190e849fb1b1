// Hidden web views that print a local HTML document to an A4 PDF file: the
// shell's side of the PDF export (see lib/shell_services.h).
//
// Each view lives in a window that is never shown, in a web context of its
// own without any stored data, with scripts off; it may load its document
// and nothing else. The members of ShellServices may be called from any
// thread but the GTK thread; everything else runs on the GTK thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/shell_services.h"

namespace qv::shell {

class Shell;

class PrintViews : public ShellServices {
 public:
  explicit PrintViews(Shell& shell);
  ~PrintViews() override;
  PrintViews(const PrintViews&) = delete;
  PrintViews& operator=(const PrintViews&) = delete;

  void open_print_window(
      const std::string& label, const std::string& file_url,
      std::function<void(bool loaded, const std::string& failure)> on_load) override;
  void print_window_to_pdf(const std::string& label, const std::string& output_path,
                           const PageMargins& margins,
                           std::function<void(PrintEnd, const std::string&)> done) override;
  void close_print_window(const std::string& label) override;

  // GTK thread, once the event loop has ended: every export still waiting
  // is told that its window is gone, the windows are destroyed, and later
  // calls fail (or, for closing, do nothing) at once.
  void stop();

  struct View;

 private:
  bool stopped();
  // Runs `fn` on the GTK thread and waits for it; exceptions come back.
  void run_on_gtk(const std::function<void()>& fn);
  View* find(const std::string& label);
  void create(const std::string& label, const std::string& file_url,
              std::function<void(bool, const std::string&)> on_load);
  void start_print(View& view, const std::string& output_path, const PageMargins& margins,
                   std::function<void(PrintEnd, const std::string&)> done);
  void destroy(const std::string& label);
  WebKitWebContext* context();

  static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent event,
                                 const gchar* failing_uri, GError* error, gpointer data);
  static void on_print_failed(WebKitPrintOperation* op, GError* error, gpointer data);
  static void on_print_finished(WebKitPrintOperation* op, gpointer data);

  Shell& shell_;
  std::mutex mu_;
  bool stopped_ = false;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
};

}  // namespace qv::shell
