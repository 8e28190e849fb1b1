// One export of a book folder, as the application makes it, for timing
// against reference tools:
//
//   bench_export epub <book folder> <output folder>
//   bench_export pdf  <book folder> <output folder>   (needs a display)
//   bench_export html <book folder> <file>            (the document the PDF prints)
//
// The book folder must lie in the data directory's books folder
// ($XDG_DATA_HOME/Quorvelant/books/<group>/<book>). Prints the written path.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "common/app_error.h"
#include "lib/host_context.h"
#include "services/book_export/epub.h"
#include "services/book_export/pdf.h"
#include "shell/print_views.h"
#include "shell/shell.h"

namespace {

int print_pdf(const std::string& book, const std::string& out) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_export: no display\n");
    return 2;
  }
  qv::shell::Shell shell(qv::AppContext{}, false);
  qv::shell::PrintViews views(shell);
  qv::HostContext host;
  host.shell = &views;
  int status = 0;
  std::thread task([&] {
    try {
      auto reply = qv::export_book_pdf(host, book, std::nullopt, out);
      std::printf("%s\n", reply["exportPath"].get<std::string>().c_str());
    } catch (const qv::AppError& e) {
      std::fprintf(stderr, "bench_export: %s\n", e.text().c_str());
      status = 1;
    }
    g_idle_add(
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  gtk_main();
  task.join();
  views.stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_export epub|pdf|html <book folder> <output>\n");
    return 2;
  }
  const std::string what = argv[1], book = argv[2], out = argv[3];
  try {
    if (what == "epub") {
      auto reply = qv::build_epub(book, out, std::nullopt);
      std::printf("%s\n", reply["exportPath"].get<std::string>().c_str());
      return 0;
    }
    if (what == "html") {
      qv::ExportContent content = qv::resolve_export_content(book, std::nullopt);
      std::ofstream(out) << qv::build_pdf_document(content, {});
      return 0;
    }
    if (what == "pdf") return print_pdf(book, out);
  } catch (const qv::AppError& e) {
    std::fprintf(stderr, "bench_export: %s\n", e.text().c_str());
    return 1;
  }
  std::fprintf(stderr, "bench_export: unknown export %s\n", what.c_str());
  return 2;
}
