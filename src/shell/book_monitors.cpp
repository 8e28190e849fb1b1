#include "shell/book_monitors.h"

#include <chrono>
#include <string_view>

#include "lib/book_changes.h"

namespace qv::shell {

namespace {

// Changes seen within this long of each other are told once, and changes that
// go on without such a pause are told at the latest this long after the first
// of them.
constexpr auto kSettle = std::chrono::milliseconds(250);
constexpr auto kLongest = std::chrono::milliseconds(1000);
// Changes seen while this process wrote the book, or up to this long after
// its write, are taken for that write (already told).
constexpr auto kOwnWrite = std::chrono::milliseconds(300);

// The files whose change changes what a window shows of the book: its
// descriptions, its run's state, its merged text and (in "chapters") its
// chapters. Notes, reading places, exports and write-aside files are not.
bool shown_file(std::string_view name, bool in_chapters) {
  if (in_chapters) return name.size() > 3 && name.substr(name.size() - 3) == ".md";
  return name == "meta.json" || name == "outline.json" || name == "glossary.json" ||
         name == "state.json" || name == "full-book.md";
}

}  // namespace

struct BookMonitors::Book {
  BookMonitors* owner = nullptr;
  std::string dir;
  std::string path;
  GFileMonitor* folder = nullptr;
  GFileMonitor* chapters = nullptr;
  guint timer = 0;
  // When the changes not yet told are told.
  ChangeSettling settling{kSettle, kLongest};

  ~Book() {
    if (timer) g_source_remove(timer);
    for (GFileMonitor* m : {folder, chapters}) {
      if (!m) continue;
      g_signal_handlers_disconnect_by_data(m, this);
      g_file_monitor_cancel(m);
      g_object_unref(m);
    }
  }
};

BookMonitors::BookMonitors(BookChanges& changes) : changes_(changes) {}

BookMonitors::~BookMonitors() = default;

void BookMonitors::watch(const std::string& book_dir, const std::string& book_path) {
  if (books_.count(book_dir)) return;
  auto book = std::make_unique<Book>();
  book->owner = this;
  book->dir = book_dir;
  book->path = book_path;
  auto monitor = [&](const std::string& dir) -> GFileMonitor* {
    GFile* file = g_file_new_for_path(dir.c_str());
    GFileMonitor* m = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (m) g_signal_connect(m, "changed", G_CALLBACK(&BookMonitors::on_changed), book.get());
    return m;
  };
  book->folder = monitor(book_dir);
  book->chapters = monitor(book_dir + "/chapters");
  books_.emplace(book_dir, std::move(book));
}

void BookMonitors::on_changed(GFileMonitor* monitor, GFile* file, GFile* other,
                              GFileMonitorEvent event, gpointer data) {
  auto* book = static_cast<Book*>(data);
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
  const bool in_chapters = monitor == book->chapters;
  // A rename counts by the name it gets as well as the one it leaves.
  bool shown = false;
  for (GFile* f : {file, other}) {
    if (!f) continue;
    char* name = g_file_get_basename(f);
    if (name && shown_file(name, in_chapters)) shown = true;
    g_free(name);
  }
  if (!shown) return;
  const auto wait = book->settling.seen(BookChanges::Clock::now());
  if (book->timer) g_source_remove(book->timer);
  book->timer =
      g_timeout_add(static_cast<guint>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
                    &BookMonitors::on_settled, book);
}

gboolean BookMonitors::on_settled(gpointer data) {
  auto* book = static_cast<Book*>(data);
  book->timer = 0;
  book->owner->changes_.record_outside(book->dir, book->path, book->settling.told(), kOwnWrite);
  return G_SOURCE_REMOVE;
}

}  // namespace qv::shell
