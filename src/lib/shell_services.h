// What the host asks of the desktop shell beyond answering calls: hidden
// print views that turn a local HTML file into a PDF. The shell implements
// it on the GTK thread; tests give a fake. Every member may be called from
// any thread.
#pragma once

#include <functional>
#include <string>

namespace qv {

// How a print ended.
enum class PrintEnd {
  Printed,    // the file is written
  Failed,     // the print failed; the text says why
  Abandoned,  // the window went away (the application is closing) before the end
};

// The blank border of every printed page, in millimetres.
struct PageMargins {
  double top = 0, right = 0, bottom = 0, left = 0;
};

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Creates the hidden print window `label` and starts loading `file_url`
  // in it, with scripts off and nothing loaded from the network. Returns
  // once the window exists. `on_load` runs once, on any thread: with true
  // when the page has finished loading; with false and the reason when it
  // could not be loaded or the window went away before. Throws AppError with
  // the shell's reason when the window cannot be created.
  virtual void open_print_window(
      const std::string& label, const std::string& file_url,
      std::function<void(bool loaded, const std::string& failure)> on_load) = 0;

  // Prints the window's page to `output_path` as A4 PDF pages with these
  // margins. `done` runs once, on any thread, with how the print ended (and
  // the failure's text). Throws AppError when the print cannot be handed to
  // the window (it is gone).
  virtual void print_window_to_pdf(const std::string& label, const std::string& output_path,
                                   const PageMargins& margins,
                                   std::function<void(PrintEnd, const std::string&)> done) = 0;

  // Destroys the window, once any print it runs has ended (a file that such
  // a print still writes is then removed); a window that is already gone is
  // no error.
  virtual void close_print_window(const std::string& label) = 0;
};

}  // namespace qv
