#include "services/books/chapter_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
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

// Whether a chapter file holds text, by its folder's device, its inode, its
// size and its change time: a chapter is written whole under a new inode
// (renamed over the old one), and a file changed in place or a freed inode
// given to a new file changes its change time, so a save reads only the
// chapter files it has not seen before. A long book's save then costs a
// listing and a look at each entry, never a read of every chapter.
class TextVerdicts {
 public:
  bool has_text(int chapters_fd, dev_t dev, const ListedEntry& entry) {
    struct stat st {};
    if (::fstatat(chapters_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      throw AppError::io_errno(errno);
    }
    const Key key{dev, entry.inode, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    {
      std::lock_guard lock(mu_);
      if (auto it = verdicts_.find(key); it != verdicts_.end()) return it->second;
    }
    const bool text = chapter_file_has_text(chapters_fd, entry.name);
    std::lock_guard lock(mu_);
    // Bounded: a verdict of a file gone is merely kept a while.
    if (verdicts_.size() >= kMaxVerdicts) verdicts_.clear();
    verdicts_.emplace(key, text);
    return text;
  }

 private:
  static constexpr size_t kMaxVerdicts = 1 << 16;
  using Key = std::tuple<dev_t, ino_t, off_t, time_t, long>;
  std::mutex mu_;
  std::map<Key, bool> verdicts_;
};

TextVerdicts& text_verdicts() {
  static TextVerdicts verdicts;
  return verdicts;
}

// Removes the chapter files of `order` other than `keep` from the open
// chapters folder (a chapter saved under a new title leaves no second file)
// and answers the number of chapter files with text that remain, as
// count_book_chapter_files counts them, from one listing of the folder.
size_t remove_other_files_of_order(int chapters_fd, uint32_t order, const std::string& keep) {
  struct stat folder {};
  if (::fstat(chapters_fd, &folder) != 0) throw AppError::io_errno(errno);
  size_t written = 0;
  for (const ListedEntry& entry : list_entries_with_inodes(chapters_fd)) {
    const std::string& name = entry.name;
    if (!is_chapter_file_name(name)) continue;
    if (entry.type != DT_REG && entry.type != DT_UNKNOWN) continue;
    if (name != keep && name.find('-') != std::string::npos && parse_chapter_order(name) == order) {
      if (::unlinkat(chapters_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        throw AppError::io_errno(errno);
      }
      continue;
    }
    if (entry.type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(chapters_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw AppError::io_errno(errno);
      }
      if (!S_ISREG(st.st_mode)) continue;
    }
    if (text_verdicts().has_text(chapters_fd, folder.st_dev, entry)) ++written;
  }
  return written;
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
  const size_t written = remove_other_files_of_order(chapters.get(), order, file_name);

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

// Removes from one line the spans a reader does not read as prose: inline
// code, bracketed markers and labels ("[FACT:…]", "[INFERENCE]", "〔推論〕")
// and link addresses; a link's own text stays.
std::string line_prose(std::string_view line) {
  static constexpr std::string_view kPairs[][2] = {
      {"[", "]"}, {"〔", "〕"}, {"【", "】"}, {"`", "`"}};
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    bool skipped = false;
    for (const auto& pair : kPairs) {
      if (line.compare(i, pair[0].size(), pair[0]) != 0) continue;
      size_t close = line.find(pair[1], i + pair[0].size());
      if (close == std::string_view::npos) break;
      const size_t after = close + pair[1].size();
      if (pair[0] == "[" && after < line.size() && line[after] == '(') {
        // A link: its text is prose, its address is not.
        out.append(line.substr(i + 1, close - i - 1)).push_back(' ');
        size_t end = line.find(')', after);
        i = end == std::string_view::npos ? line.size() : end + 1;
      } else {
        out.push_back(' ');
        i = after;
      }
      skipped = true;
      break;
    }
    if (!skipped) out.push_back(line[i++]);
  }
  return out;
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
    const std::string prose = line_prose(line);
    if (!is_valid_utf8(prose)) return true;  // not ours to judge: saved as written
    for (size_t i = 0; i < prose.size();) {
      if (is_word_character(next_code_point(prose, i))) return true;
    }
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
