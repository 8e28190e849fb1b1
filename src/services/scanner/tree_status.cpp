/*
 * Records the stat results of a project's folders and files, and later compares them with fresh
 * ones to tell whether the tree has changed. The add calls fill one list of entries, with their
 * paths packed into one shared string. The checks first ask whether the record can be relied on,
 * then stat the entries again in blocks shared out among threads. A later record can be built from
 * an earlier one, with the statuses of changed files swapped in.
 */
#include "services/scanner/tree_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "common/processors.h"

namespace qv {
namespace {

// The tick of the coarsest file-system clock: entries written later than
// this before a record started make it unusable.
constexpr int64_t kRacyNs = 2'000'000'000;

int64_t ns_of(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Statuses checked by one thread, so that a small tree takes no thread.
constexpr size_t kEntriesPerThread = 4096;

}  // namespace

EntryStatus entry_status_of(const struct stat& st) {
  EntryStatus s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  // A folder's size is stored as 0, so folders compare by device, inode and times alone.
  s.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  s.written_ns = ns_of(st.st_mtim);
  s.changed_ns = ns_of(st.st_ctim);
  return s;
}

TreeStatus::TreeStatus() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  started_ns_ = ns_of(now);
}

void TreeStatus::add(std::string_view rel, Kind kind, const EntryStatus& status) {
  // The entry keeps an offset, not a pointer, because paths_ may move when it grows. The NUL added
  // below lets the path go straight to fstatat.
  entries_.push_back({paths_.size(), kind, status});
  paths_.append(rel);
  paths_.push_back('\0');
  if (status.error == 0) latest_ns_ = std::max(latest_ns_, status.written_ns);
}

// A null status adds no entry but makes the record unusable for good.
void TreeStatus::add_folder(std::string_view prefix, const struct stat* status) {
  if (!status) {
    complete_ = false;
    return;
  }
  // "a/b/" is looked up as "a/b"; the root as ".".
  std::string_view rel = prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1);
  add(rel, Kind::Folder, entry_status_of(*status));
}

void TreeStatus::add_file(std::string_view rel, const EntryStatus& status) {
  add(rel, Kind::File, status);
}

void TreeStatus::add_root_file(const std::string& root, std::string_view name) {
  std::string path = root;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  struct stat st;
  EntryStatus status;
  if (stat(path.c_str(), &st) == 0) {
    status = entry_status_of(st);
  } else {
    // A missing file is recorded too, with its errno, so its later appearance counts as a change.
    status.error = errno;
  }
  add(name, Kind::RootFile, status);
}

bool TreeStatus::usable() const {
  // With a start at 10 s, the latest write must lie before 8 s; exactly 8 s is refused.
  return complete_ && latest_ns_ < started_ns_ - kRacyNs;
}

bool TreeStatus::still_current(const std::string& root) const {
  // With a limit of 0 the first difference already gives nullopt, so a result means that nothing
  // changed.
  std::optional<std::vector<ChangedFile>> changed = changed_files(root, 0);
  return changed && changed->empty();
}

std::optional<std::vector<TreeStatus::ChangedFile>> TreeStatus::changed_files(
    const std::string& root, size_t limit, bool* folders_changed) const {
  if (!usable()) return std::nullopt;
  int raw = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return std::nullopt;
  std::mutex mu;
  std::vector<ChangedFile> changed;
  std::atomic<bool> answerable{true};
  std::atomic<bool> folder_changed{false};
  std::atomic<size_t> next{0};
  auto check = [&] {
    for (;;) {
      // Each thread claims the next unclaimed block, so no entry is checked twice; the changed
      // files may come out in a different order from the record.
      const size_t begin = next.fetch_add(kEntriesPerThread);
      if (begin >= entries_.size() || !answerable.load(std::memory_order_relaxed)) return;
      const size_t end = std::min(begin + kEntriesPerThread, entries_.size());
      for (size_t i = begin; i < end; ++i) {
        const Entry& e = entries_[i];
        const char* rel = paths_.c_str() + e.path_at;
        struct stat st;
        EntryStatus now;
        // A folder replaced by a link is seen as the link itself and so differs.
        if (fstatat(raw, rel, &st, e.kind == Kind::Folder ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
          now = entry_status_of(st);
        } else {
          now.error = errno;
        }
        if (now == e.status) continue;
        if (folders_changed && e.kind == Kind::Folder && now.error == 0) {
          // Whether its entries are still the ones walked is for the caller
          // to find out.
          folder_changed.store(true, std::memory_order_relaxed);
          continue;
        }
        std::lock_guard lock(mu);
        // Gives up on a changed root file, an entry that can no longer be read, a folder change
        // the caller did not ask about, or one file more than the limit.
        if (e.kind != Kind::File || now.error != 0 || changed.size() >= limit) {
          answerable = false;
          return;
        }
        changed.push_back({rel, now});
      }
    }
  };
  // Rounds up to whole blocks: 10000 entries make 3, so at most two threads are started beside the
  // calling one.
  const size_t threads = std::min(worker_thread_count(8),
                                  (entries_.size() + kEntriesPerThread - 1) / kEntriesPerThread);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(check);
  check();
  for (auto& t : pool) t.join();
  ::close(raw);
  if (!answerable) return std::nullopt;
  if (folders_changed) *folders_changed = folder_changed.load();
  return changed;
}

void TreeStatus::take_entries(const TreeStatus& earlier, const std::vector<ChangedFile>& files) {
  complete_ = earlier.complete_;
  paths_ = earlier.paths_;
  entries_ = earlier.entries_;
  std::unordered_map<std::string_view, const EntryStatus*> now;
  for (const ChangedFile& f : files) now.emplace(f.rel, &f.now);
  // Recomputed from zero, as the write times being replaced must no longer count.
  latest_ns_ = 0;
  for (Entry& e : entries_) {
    if (e.kind == Kind::File && !now.empty()) {
      auto found = now.find(std::string_view(paths_.c_str() + e.path_at));
      if (found != now.end()) e.status = *found->second;
    }
    if (e.status.error == 0) latest_ns_ = std::max(latest_ns_, e.status.written_ns);
  }
}

void TreeStatus::take_files(const TreeStatus& earlier, const std::vector<ChangedFile>& files) {
  // A gap in either record leaves the merged one unusable.
  complete_ = complete_ && earlier.complete_;
  std::unordered_map<std::string_view, const EntryStatus*> now;
  for (const ChangedFile& f : files) now.emplace(f.rel, &f.now);
  entries_.reserve(entries_.size() + earlier.entries_.size());
  paths_.reserve(paths_.size() + earlier.paths_.size());
  for (const Entry& e : earlier.entries_) {
    if (e.kind == Kind::Folder) continue;
    const std::string_view rel(earlier.paths_.c_str() + e.path_at);
    // Only files of the walk take a new status; root files keep the earlier one even if a path
    // matches.
    auto found = e.kind == Kind::File ? now.find(rel) : now.end();
    add(rel, e.kind, found != now.end() ? *found->second : e.status);
  }
}

}  // namespace qv
