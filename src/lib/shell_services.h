// What the host asks of the desktop shell beyond answering calls: hidden
// print views that turn a local HTML file into a PDF. The shell implements
// it on the GTK thread; tests give a fake. Every member may be called from
// any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Creates the hidden print window `label` and starts loading `file_url`
  // in it, with scripts off and nothing loaded from the network. Returns
  // once the window exists; `on_loaded` runs once (on any thread) when the
  // page has finished loading. Throws AppError with the shell's reason when
  // the window cannot be created.
  virtual void open_print_window(const std::string& label, const std::string& file_url,
                                 std::function<void()> on_loaded) = 0;

  // Prints the window's page to `output_path` as A4 PDF; `title` is the
  // document's title (unescaped). `done` runs once, on any thread, with
  // nothing on success or the failure's text. Throws AppError when the print
  // cannot be handed to the window (it is gone).
  virtual void print_window_to_pdf(const std::string& label, const std::string& output_path,
                                   const std::string& title,
                                   std::function<void(std::optional<std::string>)> done) = 0;

  // Destroys the window; a window that is already gone is no error.
  virtual void close_print_window(const std::string& label) = 0;
};

}  // namespace qv
