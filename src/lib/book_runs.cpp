/*
 * Keeps at most one live run per book folder, with ids from a counter that only rises. Beginning,
 * stepping and ending a run are reported to BookChanges while the run mutex is held, so reports
 * follow the order of the changes. The run mutex is thus taken before that of BookChanges, and a
 * change listener must not call back into this object. The BookChanges must outlive the state that
 * refers to it.
 */
#include "lib/book_runs.h"

#include "common/app_error.h"
#include "lib/book_changes.h"

namespace qv {

namespace {

// The most a step may weigh, written as JSON: it says what the run does, no more.
constexpr size_t kMaxStepBytes = 2048;

}  // namespace

BookRuns::BookRuns(BookChanges& changes) : state_(std::make_shared<State>(changes)) {}

uint64_t BookRuns::begin(const std::string& book_dir, const std::string& book_path) {
  std::lock_guard lock(state_->mutex);
  if (state_->runs.count(book_dir)) {
    throw AppError::message("This book is already being written in a window.");
  }
  const uint64_t id = ++state_->last;
  state_->runs[book_dir] = Run{id, book_path, Json()};
  state_->changes.record(book_dir, book_path, "run", {{"live", true}});
  return id;
}

void BookRuns::step(const std::string& book_dir, uint64_t id, const Json& step) {
  if (!step.is_object()) throw AppError::message("A run's step must be an object.");
  if (to_compact_json(step).size() > kMaxStepBytes) {
    throw AppError::message("A run's step is too large.");
  }
  std::lock_guard lock(state_->mutex);
  auto it = state_->runs.find(book_dir);
  // A late call for an ended run must not touch its successor: once run 1 has ended and run 2 has
  // begun, a step for 1 meets id 2 and is dropped.
  if (it == state_->runs.end() || it->second.id != id) return;
  it->second.step = step;
  state_->changes.record(book_dir, it->second.book_path, "run", {{"live", true}, {"step", step}});
}

void BookRuns::end(const std::string& book_dir, uint64_t id) {
  end_run(*state_, book_dir, id);
}

void BookRuns::end_run(State& state, const std::string& book_dir, uint64_t id) {
  std::lock_guard lock(state.mutex);
  auto it = state.runs.find(book_dir);
  if (it == state.runs.end() || it->second.id != id) return;
  // Copied before the erase, which destroys the run that holds it.
  const std::string book_path = it->second.book_path;
  state.runs.erase(it);
  state.changes.record(book_dir, book_path, "run", {{"live", false}});
}

std::function<void()> BookRuns::ender(const std::string& book_dir, uint64_t id) const {
  // Holding the state weakly lets it die with its BookRuns; a shared pointer here would keep it,
  // and its plain reference to BookChanges, in use afterwards.
  return [weak = std::weak_ptr<State>(state_), book_dir, id] {
    if (auto state = weak.lock()) end_run(*state, book_dir, id);
  };
}

Json BookRuns::live(const std::string& book_dir) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->runs.find(book_dir);
  if (it == state_->runs.end()) return Json();
  Json out = Json::object();
  if (!it->second.step.is_null()) out["step"] = it->second.step;
  return out;
}

bool BookRuns::is_live(const std::string& book_dir) const {
  std::lock_guard lock(state_->mutex);
  return state_->runs.count(book_dir) > 0;
}

}  // namespace qv
