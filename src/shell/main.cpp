// The process entry: prepares the environment for the web views, builds the
// compiled-in application context on a thread with a large stack, assembles
// the shell with the command dispatcher and runs the event loop until the
// last window closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "lib/host.h"
#include "services/app_config/font_families.h"
#include "services/app_config/startup.h"
#include "shell/book_monitors.h"
#include "shell/print_views.h"
#include "shell/shell.h"

namespace qv {
// The embedded user interface (generated at build time).
const EmbeddedAssetStatics& embedded_asset_statics();
}  // namespace qv

namespace {

int run(bool automation) {
  // 1. Browser arguments, before anything can create a web view.
  qv::prepare_browser_arguments();

  // The pages' font lists are cut down to this machine's fonts while the
  // rest starts (the system's font configuration is read for it).
  std::future<std::string> font_sheet =
      std::async(std::launch::async, [] { return qv::interface_font_style_sheet(); });

  // 2-4. The extensions (context-menu filter, opener, dialog, settings store,
  // HTTP, updater) are part of the shell and of the host; the context-menu
  // filter is installed in every web view as it is created, and the bridge
  // hands every call that is not addressed to an extension to the dispatcher.

  // 5. The application context, built on a thread of its own.
  std::optional<qv::AppContext> context;
  std::exception_ptr failure;
  try {
    failure = qv::run_on_thread_with_stack(qv::kConfigThreadStack, [&] {
      context.emplace(qv::build_app_context(qv::embedded_asset_statics()));
    });
  } catch (const std::exception& e) {
    // The thread itself could not be made: as fatal as a failed configuration.
    std::fprintf(stderr, "[Quorvelant] %s\n", e.what());
    return 101;
  }
  if (failure || !context) {
    std::string why;
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      why = std::string(": ") + e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "[Quorvelant] the generated configuration panicked during creation%s\n",
                 why.c_str());
    return 101;
  }

  // 6. Run: windows, set-up hook, event loop.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "[Quorvelant] error while running the application: cannot open display "
                 "(DISPLAY=%s). Quorvelant needs an X11 or Wayland session; without one run it "
                 "on a virtual display: xvfb-run -a build/app/quorvelant\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 101;
  }
  g_set_prgname(context->config.identifier.c_str());
  g_set_application_name(context->config.product_name.c_str());

  // The shell outlives the host: the host's threads may still answer calls
  // while they stop.
  qv::shell::Shell shell(std::move(*context), automation);
  // The print views of PDF exports outlive the host, whose worker threads
  // may still be waiting on one while they stop.
  qv::shell::PrintViews print_views(shell);
  {
    qv::Host host;
    shell.set_host(&host);
    host.context().shell = &print_views;
    // Every window hears of each change to a book, whichever window made it.
    host.book_changes().set_listener([&shell](const qv::Json& change) {
      shell.post([&shell, change] {
        shell.emit_event(qv::shell::kBookChangedEvent, change, std::string(), std::nullopt);
      });
    });
    // And of each change another process makes to a book a window shows.
    auto monitors = std::make_shared<qv::shell::BookMonitors>(host.book_changes());
    host.book_changes().set_watcher(
        [&shell, watching = std::weak_ptr<qv::shell::BookMonitors>(monitors)](
            const std::string& book_dir, const std::string& book_path) {
          shell.post([watching, book_dir, book_path] {
            if (auto m = watching.lock()) m->watch(book_dir, book_path);
          });
        });
    shell.set_font_style_sheet(font_sheet.get());
    try {
      shell.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Quorvelant] error while running the application: %s\n", e.what());
      return 101;
    }
    print_views.stop();
    host.book_changes().set_watcher(nullptr);
    monitors.reset();
    host.book_changes().set_listener(nullptr);
    shell.set_host(nullptr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Other arguments (a launcher may pass files or addresses) are ignored.
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  return run(automation);
}
