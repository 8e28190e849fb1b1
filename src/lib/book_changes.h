// Every change to a book, numbered. Each command that writes a book (its
// outline, a chapter, its run's state, its merged text, its removal) or finds
// out something about it (a change report) records the change here: the book
// gets a new revision, higher than any before in this process, and the
// listener (the shell, which tells every open window) hears of it. A window
// that reads a book learns the revision it read, so it can tell an older
// state from a newer one whatever order replies and events arrive in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json.h"

namespace qv {

class BookChanges {
 public:
  // Hears each change: {"bookId", "bookPath", "revision", "change"} and the
  // keys of the change's details (which chapter, which phase). Called
  // while the change is recorded, in revision order; it must not block.
  using Listener = std::function<void(const Json& change)>;

  // Records a change of the book in the resolved folder `book_dir`, named
  // `book_path` by the caller, with what a window needs to know of it at once
  // (an object, or null), and returns its revision.
  uint64_t record(const std::string& book_dir, const std::string& book_path,
                  std::string_view change, const Json& details = Json());

  // The revision of the book's last recorded change; 0 when none was
  // recorded in this process.
  uint64_t revision(const std::string& book_dir) const;

  void set_listener(Listener listener);

 private:
  mutable std::mutex mutex_;
  uint64_t last_ = 0;
  std::map<std::string, uint64_t> revisions_;
  Listener listener_;
};

}  // namespace qv
