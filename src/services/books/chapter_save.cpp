#include "services/books/chapter_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/books/book_records.h"
#include "services/knowledge/rebuild_queue.h"
#include "services/scanner/source_text.h"
#include "services/source_slice/fact_markers.h"
#include "services/symbols/symbols.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos).append(to);
    pos = at + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// The chapter files of each chapters folder a save has met, with whether
// each holds text, kept current between saves by a watch on the folder: a
// save then looks again only at the files that changed since the last one
// (its own among them, and any changed by another program), so its cost does
// not grow with the book's length. A folder without a watch (none could be
// added), or whose changes were lost (the watch's queue overflowed, too many
// changes at once), is listed whole, and a file is read again only when its
// inode, size or change time differs from what was seen.
class ChapterFolders {
 public:
  ChapterFolders() = default;
  ChapterFolders(const ChapterFolders&) = delete;
  ChapterFolders& operator=(const ChapterFolders&) = delete;
  ~ChapterFolders() {
    if (inotify_ >= 0) ::close(inotify_);
  }

  // Once the chapter file `keep` of `order` was written into the open
  // chapters folder: removes the other chapter files of that order (a
  // chapter saved under a new title leaves no second file) and answers the
  // number of chapter files with text, as count_book_chapter_files counts
  // them.
  size_t after_write(int chapters_fd, uint32_t order, const std::string& keep) {
    struct stat st {};
    if (::fstat(chapters_fd, &st) != 0) throw AppError::io_errno(errno);
    std::lock_guard lock(mu_);
    read_changes();
    Folder& folder = folder_for({st.st_dev, st.st_ino}, chapters_fd);
    try {
      if (!folder.complete || folder.stale.size() > kMaxStale) {
        relist(chapters_fd, folder);
      } else {
        for (const std::string& name : folder.stale) look_again(chapters_fd, folder, name);
      }
      folder.stale.clear();
      look_again(chapters_fd, folder, keep);
      std::vector<std::string> others;
      for (const auto& [name, entry] : folder.entries) {
        if (name != keep && name.find('-') != std::string::npos &&
            parse_chapter_order(name) == order) {
          others.push_back(name);
        }
      }
      for (const std::string& name : others) {
        if (::unlinkat(chapters_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
          throw AppError::io_errno(errno);
        }
        forget(folder, name);
      }
      // Without a watch, nothing tells of the next change: listed again then.
      folder.complete = folder.watch >= 0;
      return folder.with_text;
    } catch (...) {
      folder.complete = false;
      throw;
    }
  }

 private:
  struct Entry {
    ino_t inode = 0;
    off_t size = 0;
    time_t ctime_sec = 0;
    long ctime_nsec = 0;
    bool text = false;
  };
  struct Folder {
    int watch = -1;
    // Every regular chapter file of the folder, as last seen.
    std::map<std::string, Entry, std::less<>> entries;
    size_t with_text = 0;
    // Names the watch reported changed since.
    std::set<std::string, std::less<>> stale;
    bool complete = false;
    uint64_t used = 0;
  };
  using Key = std::pair<dev_t, ino_t>;
  static constexpr size_t kMaxFolders = 64;
  static constexpr size_t kMaxStale = 256;

  Folder& folder_for(const Key& key, int chapters_fd) {
    auto it = folders_.find(key);
    if (it == folders_.end()) {
      if (folders_.size() >= kMaxFolders) drop_least_used();
      it = folders_.emplace(key, Folder{}).first;
    }
    Folder& folder = it->second;
    folder.used = ++uses_;
    if (folder.watch < 0) {
      // Watched before it is listed: a change made while it is listed is
      // reported too, and looked at by the next save.
      folder.complete = false;
      if (int fd = notifier(); fd >= 0) {
        const std::string path = "/proc/self/fd/" + std::to_string(chapters_fd);
        int watch = ::inotify_add_watch(fd, path.c_str(), kWatchedChanges);
        if (watch >= 0) {
          folder.watch = watch;
          watched_[watch] = key;
        }
      }
    }
    return folder;
  }

  void drop_least_used() {
    auto oldest = std::min_element(
        folders_.begin(), folders_.end(),
        [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    if (oldest->second.watch >= 0) {
      watched_.erase(oldest->second.watch);
      ::inotify_rm_watch(inotify_, oldest->second.watch);
    }
    folders_.erase(oldest);
  }

  int notifier() {
    if (inotify_ == kNotTried) {
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotify_ < 0) inotify_ = kUnavailable;
    }
    return inotify_;
  }

  // Notes every change reported since the last save.
  void read_changes() {
    if (inotify_ < 0) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          for (auto& [key, folder] : folders_) folder.complete = false;
          continue;
        }
        auto watched = watched_.find(event->wd);
        if (watched == watched_.end()) continue;
        auto folder = folders_.find(watched->second);
        if (event->mask & IN_IGNORED) {
          // The folder is gone (or the watch was removed): forgotten.
          watched_.erase(watched);
          if (folder != folders_.end() && folder->second.watch == event->wd) folders_.erase(folder);
          continue;
        }
        if (folder != folders_.end() && event->len > 0) folder->second.stale.emplace(event->name);
      }
    }
  }

  void relist(int chapters_fd, Folder& folder) {
    std::map<std::string, Entry, std::less<>> before;
    before.swap(folder.entries);
    folder.with_text = 0;
    for (const ListedEntry& listed : list_entries_with_inodes(chapters_fd)) {
      if (listed.type != DT_REG && listed.type != DT_UNKNOWN) continue;
      auto seen = before.find(listed.name);
      look_at(chapters_fd, folder, listed.name, seen == before.end() ? nullptr : &seen->second);
    }
  }

  void look_again(int chapters_fd, Folder& folder, const std::string& name) {
    auto seen = folder.entries.find(name);
    std::optional<Entry> before;
    if (seen != folder.entries.end()) before = seen->second;
    forget(folder, name);
    look_at(chapters_fd, folder, name, before ? &*before : nullptr);
  }

  // Records the file `name` when it is a regular chapter file, reading it
  // only when it changed since `before`.
  static void look_at(int chapters_fd, Folder& folder, const std::string& name,
                      const Entry* before) {
    if (!is_chapter_file_name(name)) return;
    struct stat st {};
    if (::fstatat(chapters_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;
      throw AppError::io_errno(errno);
    }
    if (!S_ISREG(st.st_mode)) return;
    Entry entry{st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, false};
    const bool same = before && before->inode == entry.inode && before->size == entry.size &&
                      before->ctime_sec == entry.ctime_sec &&
                      before->ctime_nsec == entry.ctime_nsec;
    entry.text = same ? before->text : chapter_file_has_text(chapters_fd, name);
    if (entry.text) ++folder.with_text;
    folder.entries.emplace(name, entry);
  }

  static void forget(Folder& folder, const std::string& name) {
    auto it = folder.entries.find(name);
    if (it == folder.entries.end()) return;
    if (it->second.text) --folder.with_text;
    folder.entries.erase(it);
  }

  static constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                              IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                              IN_DELETE_SELF | IN_ONLYDIR;
  static constexpr int kNotTried = -2;
  static constexpr int kUnavailable = -1;

  std::mutex mu_;
  int inotify_ = kNotTried;
  uint64_t uses_ = 0;
  std::map<Key, Folder> folders_;
  std::map<int, Key> watched_;
};

ChapterFolders& chapter_folders() {
  static ChapterFolders folders;
  return folders;
}

// Marks the chapter completed; false when it was already (or is not there).
bool mark_outline_chapter_completed(Json& outline, const std::string& chapter_id) {
  auto chapters = outline.find("chapters");
  if (chapters == outline.end() || !chapters->is_array()) return false;
  for (Json& chapter : *chapters) {
    auto id = chapter.is_object() ? chapter.find("id") : chapter.end();
    if (chapter.is_object() && id != chapter.end() && id->is_string() &&
        id->get<std::string>() == chapter_id) {
      auto status = chapter.find("status");
      if (status != chapter.end() && *status == "completed") return false;
      chapter["status"] = "completed";
      return true;
    }
  }
  return false;
}

void add_completed_chapter(Json& state, const std::string& chapter_id) {
  Json ids = Json::array();
  auto it = state.find("completedChapterIds");
  if (it != state.end() && it->is_array()) ids = *it;
  bool present = false;
  for (const Json& id : ids) present = present || (id.is_string() && id == chapter_id);
  if (!present) ids.push_back(chapter_id);
  state["completedChapterIds"] = std::move(ids);
}

std::string text_at(const Json& object, const char* key) {
  auto it = object.is_object() ? object.find(key) : object.end();
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

size_t planned_chapters(const Json& outline) {
  auto chapters = outline.is_object() ? outline.find("chapters") : outline.end();
  return chapters != outline.end() && chapters->is_array() ? chapters->size() : 0;
}

// The book's status after a chapter is saved. A run stores a running phase
// before it writes each chapter, and the book is being generated until the
// run stores its end. A chapter saved outside a run (the workspace's single
// chapter) leaves the book as a run that ended would: a stopped run's status
// stays, and otherwise the book is a draft until every planned chapter is
// written and the book was complete before.
std::string status_after_save(const Json& state, const Json& meta, size_t planned, size_t written) {
  const std::string phase = text_at(state, "phase");
  if (phase == "writing" || phase == "adjacentPolish" || phase == "bookPolish") return "generating";
  const bool stopped_update = state.is_object() && state.contains("incrementalUpdate") &&
                              state["incrementalUpdate"].is_object();
  const std::string before = text_at(meta, "status");
  if ((phase == "cancelled" || phase == "failed") && !stopped_update && before == phase) {
    return before;
  }
  return before == "completed" && written >= planned ? "completed" : "draft";
}

// Writes the chapter file and the records that follow from it; the caller
// holds the book's lock.
void store_chapter(const fs::path& book_dir, int book_fd, const std::string& chapter_id,
                   uint32_t order, const std::string& file_name, const std::string& text) {
  UniqueFd chapters = open_folder_at(book_fd, "chapters");
  write_file_atomic_at(chapters.get(), file_name, text);
  const size_t written = chapter_folders().after_write(chapters.get(), order, file_name);

  const fs::path outline_file = book_dir / "outline.json";
  Json outline = read_record(outline_file);
  if (mark_outline_chapter_completed(outline, chapter_id)) write_record(outline_file, outline);

  const fs::path meta_file = book_dir / "meta.json";
  const fs::path state_file = book_dir / "state.json";
  Json meta = read_record(meta_file);
  Json state = read_record_if_present(state_file).value_or(Json::object());
  const std::string now = now_rfc3339();
  meta["completedChapterCount"] = written;
  meta["status"] = status_after_save(state, meta, planned_chapters(outline), written);
  meta["updatedAt"] = now;
  write_record(meta_file, meta);

  // The phase is the run's to set; a chapter saved outside a run leaves it.
  add_completed_chapter(state, chapter_id);
  state["updatedAt"] = now;
  write_record(state_file, state);
}

// A character a reader reads as a word's: an ASCII letter or digit, or any
// character past ASCII outside the white space, punctuation and symbol blocks.
bool is_word_character(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  if (is_unicode_white_space(c)) return false;
  if (c <= 0xBF) return false;                   // Latin-1 punctuation and signs
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, arrows, symbols, box drawing
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xFE30 && c <= 0xFE4F) return false;  // CJK compatibility forms
  if (c >= 0xFF00 && c <= 0xFF0F) return false;  // full-width punctuation
  if (c >= 0xFF1A && c <= 0xFF20) return false;
  if (c >= 0xFF3B && c <= 0xFF40) return false;
  if (c >= 0xFF5B && c <= 0xFF65) return false;
  if (c >= 0x1F000) return false;  // emoji and pictographs
  return true;
}

// Whether a piece of a line's prose holds a word, or is not UTF-8 (not ours
// to judge: saved as written).
bool piece_holds_words(std::string_view piece) {
  if (piece.empty()) return false;
  if (!is_valid_utf8(piece)) return true;
  for (size_t i = 0; i < piece.size();) {
    if (is_word_character(next_code_point(piece, i))) return true;
  }
  return false;
}

// Whether one line holds prose: a word outside the spans a reader does not
// read as prose, which are inline code, bracketed markers and labels
// ("[FACT:…]", "[INFERENCE]", "〔推論〕") and link addresses (a link's own
// text is prose). The line is looked at a piece at a time and the answer
// given at the first word, so a chapter's first sentence settles it however
// long the chapter; each piece begins at a byte that may open a span, which
// is never inside a character, so a piece is UTF-8 exactly when the line
// around it is.
bool line_holds_prose(std::string_view line) {
  static constexpr std::string_view kPairs[][2] = {
      {"[", "]"}, {"〔", "〕"}, {"【", "】"}, {"`", "`"}};
  // The bytes a span can begin with: "[", "`", and the first byte of both
  // full-width brackets.
  static constexpr std::string_view kOpeningBytes = "[`\xE3";
  // Once an opening has no closing after it, no later one of its kind has:
  // where that was found, so the rest of the line is not searched again for
  // each of them.
  size_t unclosed_from[std::size(kPairs)];
  std::fill(std::begin(unclosed_from), std::end(unclosed_from), std::string_view::npos);
  size_t from = 0;  // the plain text not looked at yet begins here
  size_t i = 0;
  while (true) {
    size_t at = line.find_first_of(kOpeningBytes, i);
    if (at == std::string_view::npos) at = line.size();
    if (piece_holds_words(line.substr(from, at - from))) return true;
    from = at;
    if (at == line.size()) return false;
    i = at + 1;
    for (size_t k = 0; k < std::size(kPairs); ++k) {
      const std::string_view open = kPairs[k][0];
      const std::string_view close_mark = kPairs[k][1];
      if (line.compare(at, open.size(), open) != 0) continue;
      if (at >= unclosed_from[k]) break;
      const size_t close = line.find(close_mark, at + open.size());
      if (close == std::string_view::npos) {
        unclosed_from[k] = at;
        break;
      }
      const size_t after = close + close_mark.size();
      if (open == "[" && after < line.size() && line[after] == '(') {
        // A link: its text is prose, its address is not.
        if (piece_holds_words(line.substr(at + 1, close - at - 1))) return true;
        const size_t end = line.find(')', after);
        i = end == std::string_view::npos ? line.size() : end + 1;
      } else {
        i = after;
      }
      from = i;
      break;
    }
  }
}

}  // namespace

bool holds_prose(std::string_view content) {
  std::string fence;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    size_t indent = 0;
    while (indent < line.size() && indent < 4 && line[indent] == ' ') ++indent;
    std::string_view body = line.substr(indent);
    size_t ticks = 0;
    while (ticks < body.size() && (body[ticks] == '`' || body[ticks] == '~') &&
           body[ticks] == body[0])
      ++ticks;
    const bool fence_mark = indent < 4 && ticks >= 3;
    if (!fence.empty()) {
      if (fence_mark && body[0] == fence[0] && ticks >= fence.size() &&
          trim_unicode(body.substr(ticks)).empty()) {
        fence.clear();
      }
      continue;
    }
    if (fence_mark) {
      fence.assign(ticks, body[0]);
      continue;
    }
    size_t hashes = 0;
    while (hashes < body.size() && body[hashes] == '#') ++hashes;
    if (indent < 4 && hashes >= 1 && hashes <= 6 &&
        (hashes == body.size() || body[hashes] == ' ' || body[hashes] == '\t')) {
      continue;  // a heading
    }
    if (line_holds_prose(line)) return true;
  }
  return false;
}

std::string adjust_fact_markers(const fs::path& project_dir, std::string content) {
  // Markers that name a missing file are looked for by name in one index.
  ProjectNameIndex names(project_dir);
  for (const FactMarker& marker : parse_fact_markers(content)) {
    std::string text;
    std::string relative;
    try {
      ResolvedSourceFile file = resolve_source_file(project_dir, marker.path, &names);
      text = read_open_file(file.fd.get(), file.relative, kMaxOpenFileBytes);
      if (!is_valid_utf8(text)) continue;
      relative = std::move(file.relative);
    } catch (const std::exception&) {
      continue;  // not found, ambiguous, too large or not UTF-8: saved as written
    }
    const auto line_count = static_cast<uint32_t>(count_split_lines(text));
    auto [start, end] = snap_fact_range(marker.startLine, marker.endLine, line_count,
                                        extract_symbols(text, relative));
    if (start == marker.startLine && end == marker.endLine) continue;
    std::string fitted = format_fact_marker(marker.path, start, end);
    if (fitted != marker.raw && content.find(marker.raw) != std::string::npos) {
      replace_all(content, marker.raw, fitted);
    }
  }
  return content;
}

SavedChapter save_chapter(const fs::path& book_dir, const std::string& chapter_id, uint32_t order,
                          const std::string& title, const std::string& content) {
  if (content.size() > kMaxChapterBytes) throw chapter_too_large(content.size());
  if (trim_unicode(content).empty()) {
    throw AppError::message("章节正文内容不能为空，拒绝保存空内容。");
  }
  if (!holds_prose(content)) {
    throw AppError::message("章节只有引用标记或标题，没有正文，拒绝保存。");
  }
  const std::string file_name = chapter_file_name(order, title);
  std::string text = content;
  if (auto project = read_book_source_path(book_dir)) {
    text = adjust_fact_markers(*project, std::move(text));
    // Fitting a marker may widen it: the bound holds for what is written.
    if (text.size() > kMaxChapterBytes) throw chapter_too_large(text.size());
  }
  {
    // Written relative to the opened folders, never through a link, and under
    // the book's lock: each record is read again here and only this chapter's
    // change is applied, so a save of another process is never lost.
    UniqueFd book = open_folder(book_dir);
    FolderLock lock(book.get());
    make_book_subdirs_at(book.get());
    store_chapter(book_dir, book.get(), chapter_id, order, file_name, text);
  }
  request_knowledge_rebuild(book_dir);
  return {book_dir / "chapters" / file_name, file_name};
}

}  // namespace qv
