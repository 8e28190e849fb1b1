// Which books a window is writing now. A run of a book (the window's
// generation of its chapters) lives while the page that carries it lives:
// it begins when that page says so, and ends when the page says it ended,
// or when the page goes away (it loads another document, its window
// closes, its web process ends) or the application ends. A book whose
// stored state says a run writes it while no run lives here was stopped by
// one of these: its run is interrupted. Each change of a book's run (begun,
// its step, ended) is a change of the book (see BookChanges), so every window
// hears it in the order of the book's other changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/json.h"

namespace qv {

class BookChanges;

class BookRuns {
 public:
  explicit BookRuns(BookChanges& changes);

  // Begins a run of the book in the resolved folder `book_dir`, named
  // `book_path` by the caller; returns its id. Throws AppError when a run
  // of the book lives already.
  uint64_t begin(const std::string& book_dir, const std::string& book_path);

  // The step the run `id` has come to (what it writes now, a wait before
  // a retry, the book's assembly): a small object the windows put into
  // words. Ignored for a run that has ended.
  void step(const std::string& book_dir, uint64_t id, const Json& step);

  // Ends the run `id`; a run that has ended already is no error.
  void end(const std::string& book_dir, uint64_t id);

  // What ends the run `id` when called, from any thread, also once this
  // object is gone (it then does nothing).
  std::function<void()> ender(const std::string& book_dir, uint64_t id) const;

  // The book's live run as a window reads it: {"step": …} (no step before
  // the run has said one), or null when none lives.
  Json live(const std::string& book_dir) const;
  bool is_live(const std::string& book_dir) const;

 private:
  struct Run {
    uint64_t id = 0;
    std::string book_path;
    Json step;
  };
  struct State {
    explicit State(BookChanges& c) : changes(c) {}
    BookChanges& changes;
    std::mutex mutex;
    uint64_t last = 0;
    std::map<std::string, Run> runs;
  };
  static void end_run(State& state, const std::string& book_dir, uint64_t id);

  std::shared_ptr<State> state_;
};

}  // namespace qv
