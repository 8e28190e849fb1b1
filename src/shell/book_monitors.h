// Watches the folders of the books windows read, so that a change another
// process makes to a book (a second instance writing it) reaches every window
// as this process's own changes do. Runs on the GTK thread.
#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>

namespace qv {
class BookChanges;
}

namespace qv::shell {

class BookMonitors {
 public:
  explicit BookMonitors(BookChanges& changes);
  ~BookMonitors();
  BookMonitors(const BookMonitors&) = delete;
  BookMonitors& operator=(const BookMonitors&) = delete;

  // Starts watching the book's folder and its chapters, once per folder.
  void watch(const std::string& book_dir, const std::string& book_path);

 private:
  struct Book;
  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                         gpointer data);
  static gboolean on_settled(gpointer data);

  BookChanges& changes_;
  std::map<std::string, std::unique_ptr<Book>> books_;
};

}  // namespace qv::shell
