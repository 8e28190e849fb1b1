/*
 * One counter numbers the changes of all books, so revisions rise across books as well as within
 * one. Both recording methods end in record_locked, which needs the mutex held and calls the
 * listener under it; neither listener nor watcher may call back into the same object, since the
 * mutex is not recursive. ChangeSettling has no lock, so its caller must keep seen and told from
 * overlapping.
 */
#include "lib/book_changes.h"

#include <algorithm>
#include <filesystem>

namespace qv {

uint64_t BookChanges::record(const std::string& book_dir, const std::string& book_path,
                             std::string_view change, const Json& details) {
  std::lock_guard lock(mutex_);
  // A change report and a run's life write nothing in the book's folder.
  if (change != "changes" && change != "run") own_[book_dir] = Clock::now();
  return record_locked(book_dir, book_path, change, details);
}

uint64_t BookChanges::record_locked(const std::string& book_dir, const std::string& book_path,
                                    std::string_view change, const Json& details) {
  const uint64_t revision = ++last_;
  revisions_[book_dir] = revision;
  if (listener_) {
    // Details that are not an object are dropped, and the four keys set below replace any of the
    // same name.
    Json event = details.is_object() ? details : Json::object();
    event["bookId"] = std::filesystem::path(book_dir).filename().string();
    event["bookPath"] = book_path;
    event["revision"] = revision;
    event["change"] = std::string(change);
    listener_(event);
  }
  return revision;
}

bool BookChanges::record_outside(const std::string& book_dir, const std::string& book_path,
                                 Clock::time_point first_seen, Clock::duration margin) {
  std::lock_guard lock(mutex_);
  auto own = own_.find(book_dir);
  // With first_seen at 10 s and a margin of 2 s, an own write at 8.5 s or later suppresses the
  // report; one at 7.9 s does not.
  if (own != own_.end() && own->second >= first_seen - margin) return false;
  record_locked(book_dir, book_path, "files", Json());
  return true;
}

uint64_t BookChanges::revision(const std::string& book_dir) const {
  std::lock_guard lock(mutex_);
  auto it = revisions_.find(book_dir);
  return it == revisions_.end() ? 0 : it->second;
}

void BookChanges::set_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void BookChanges::set_watcher(Watcher watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

void BookChanges::read(const std::string& book_dir, const std::string& book_path) {
  std::lock_guard lock(mutex_);
  if (watcher_) watcher_(book_dir, book_path);
}

ChangeSettling::Clock::duration ChangeSettling::seen(Clock::time_point now) {
  if (!first_) first_ = now;
  // With settle 1 s and longest 5 s, a change 4.7 s after the first waits 0.3 s; one 6 s after it
  // leaves -1 s, which is raised to zero.
  const Clock::duration left = *first_ + longest_ - now;
  return std::max(Clock::duration::zero(), std::min(settle_, left));
}

ChangeSettling::Clock::time_point ChangeSettling::told() {
  const Clock::time_point first = first_.value_or(Clock::now());
  first_.reset();
  return first;
}

}  // namespace qv
