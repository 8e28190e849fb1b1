// Every change to a book, numbered. Each command that writes a book (its
// outline, a chapter, its run's state, its merged text, the source it is
// written from, its removal) or finds
// out something about it (a change report) records the change here: the book
// gets a new revision, higher than any before in this process, and the
// listener (the shell, which tells every open window) hears of it. A window
// that reads a book learns the revision it read, so it can tell an older
// state from a newer one whatever order replies and events arrive in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

  // Hears each book a window read (its resolved folder and the path the
  // window named it by), so that its folder can be watched for changes made
  // by another process. Called on the reading thread; it must not block.
  using Watcher = std::function<void(const std::string& book_dir, const std::string& book_path)>;
  void set_watcher(Watcher watcher);
  void read(const std::string& book_dir, const std::string& book_path);

  // Changes to the book's files seen from outside (a file monitor), the first
  // of them at `first_seen`: recorded as a "files" change, unless this process
  // wrote the book from `margin` before that on (its own writes, already
  // told; a change report writes nothing). Returns whether it was recorded.
  using Clock = std::chrono::steady_clock;
  bool record_outside(const std::string& book_dir, const std::string& book_path,
                      Clock::time_point first_seen, Clock::duration margin);

 private:
  uint64_t record_locked(const std::string& book_dir, const std::string& book_path,
                         std::string_view change, const Json& details);

  mutable std::mutex mutex_;
  uint64_t last_ = 0;
  std::map<std::string, uint64_t> revisions_;
  std::map<std::string, Clock::time_point> own_;
  Listener listener_;
  Watcher watcher_;
};

// When a run of changes seen one after another (a file monitor's events) is
// told: once none has come for `settle`, and at the latest `longest` after the
// first of them, so that changes that never stop (another process writing on
// and on) are told all the same, once each `longest` while they go on.
class ChangeSettling {
 public:
  using Clock = BookChanges::Clock;
  ChangeSettling(Clock::duration settle, Clock::duration longest)
      : settle_(settle), longest_(longest) {}

  // A change seen at `now`: how long from now until the run is to be told
  // (the time to wait for any earlier change of the run is replaced by it).
  Clock::duration seen(Clock::time_point now);
  // The run is told: the next change starts another. Answers when the first
  // change of the run told was seen.
  Clock::time_point told();

 private:
  Clock::duration settle_;
  Clock::duration longest_;
  std::optional<Clock::time_point> first_;
};

}  // namespace qv
