#include "lib/book_changes.h"

#include <filesystem>

namespace qv {

uint64_t BookChanges::record(const std::string& book_dir, const std::string& book_path,
                             std::string_view change, const Json& details) {
  std::lock_guard lock(mutex_);
  const uint64_t revision = ++last_;
  revisions_[book_dir] = revision;
  if (listener_) {
    Json event = details.is_object() ? details : Json::object();
    event["bookId"] = std::filesystem::path(book_dir).filename().string();
    event["bookPath"] = book_path;
    event["revision"] = revision;
    event["change"] = std::string(change);
    listener_(event);
  }
  return revision;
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

}  // namespace qv
