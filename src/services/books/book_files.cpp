#include "services/books/book_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "common/json_record.h"
#include "common/text.h"
#include "services/books/chapter_save.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSlugLimit = 40;
constexpr const char* kSampleBookGroup = "official-samples";
constexpr const char* kSampleBookFolder = "vue3-core-analysis";

[[noreturn]] void book_not_found(std::string_view book_path) {
  throw AppError::message("Book path not found: " + echoed(book_path));
}

// A non-negative JSON integer (never a fraction such as 3.0).
std::optional<uint64_t> outline_order(const Json& chapter) {
  auto it = chapter.find("order");
  if (it == chapter.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(it->get<int64_t>());
  }
  return std::nullopt;
}

// Order → the first outline chapter's text `key` for that order.
std::map<uint64_t, std::string> outline_texts(const Json& outline, const char* key) {
  std::map<uint64_t, std::string> out;
  if (!outline.is_object()) return out;
  auto chapters = outline.find("chapters");
  if (chapters == outline.end() || !chapters->is_array()) return out;
  for (const Json& chapter : *chapters) {
    if (!chapter.is_object()) continue;
    auto order = outline_order(chapter);
    auto value = chapter.find(key);
    if (!order || value == chapter.end() || !value->is_string()) continue;
    out.emplace(*order, value->get<std::string>());  // the first one stays
  }
  return out;
}

std::string chapter_stem(std::string name) {
  while (name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0) {
    name.resize(name.size() - 3);
  }
  return name;
}

bool is_chapter_name(const std::string& name) {
  return name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0;
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot
// start one.
size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when the file holds something besides Unicode White_Space; reads only
// as far as the first such character.
bool has_non_blank_text(int dirfd, const std::string& name) {
  UniqueFd file = open_file_for_reading_at(dirfd, name);
  std::string buf;
  size_t pos = 0;
  char chunk[512];
  for (;;) {
    const size_t n = read_some(file.get(), chunk, sizeof chunk);
    if (n == 0) return pos < buf.size();  // a cut sequence at the end is not blank
    buf.append(chunk, n);
    while (pos < buf.size()) {
      size_t len = utf8_sequence_length(static_cast<unsigned char>(buf[pos]));
      if (len == 0) return true;
      if (pos + len > buf.size()) break;  // read on
      std::string_view seq(buf.data() + pos, len);
      if (!is_valid_utf8(seq)) return true;
      size_t i = 0;
      if (!is_unicode_white_space(next_code_point(seq, i))) return true;
      pos += len;
    }
  }
}

// Whether the file `name` of the open folder `dirfd` holds prose (holds_prose),
// read only as far as its first line of prose: whole lines are judged as they
// come, each time the text read has doubled, so a chapter costs a look at its
// first lines. A file past kMaxChapterBytes counts (reading it whole says why
// it cannot be loaded).
bool has_prose_text(int dirfd, const std::string& name) {
  UniqueFd file = open_file_for_reading_at(dirfd, name);
  std::string buf;
  size_t judge_at = 4096;
  char chunk[4096];
  for (;;) {
    const size_t n = read_some(file.get(), chunk, sizeof chunk);
    if (n == 0) return holds_prose(buf);
    buf.append(chunk, n);
    if (buf.size() > kMaxChapterBytes) return true;
    if (buf.size() < judge_at) continue;
    judge_at = buf.size() * 2;
    const size_t lines = buf.rfind('\n');
    if (lines != std::string::npos && holds_prose(std::string_view(buf).substr(0, lines)))
      return true;
  }
}

// The book's "chapters" folder, opened from the book folder without following
// a link; no descriptor when there is no such entry.
UniqueFd open_chapters_folder(const fs::path& book_dir) {
  UniqueFd book;
  try {
    book = open_folder(book_dir);
  } catch (const AppError&) {
    return {};  // no book folder: no chapters
  }
  struct stat st {};
  if (::fstatat(book.get(), "chapters", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    throw AppError::io_errno(errno);
  }
  return open_folder_at(book.get(), "chapters");
}

// A size in whole megabytes, rounded up.
uint64_t whole_megabytes(uint64_t bytes) {
  return (bytes + (uint64_t{1} << 20) - 1) >> 20;
}

}  // namespace

// The built-in sample book lives in the interface; the folder of its own that
// keeps its notes, reading state and exports is made on first use, level by
// level from the books folder. A link standing at either level is refused, so
// nothing is ever made through it.
static fs::path sample_book_dir_in(const fs::path& books_root) {
  try {
    UniqueFd root = open_folder(books_root);
    UniqueFd group = make_folder_at(root.get(), kSampleBookGroup);
    make_folder_at(group.get(), kSampleBookFolder);
  } catch (const AppError&) {
    book_not_found(kSampleBookPath);
  }
  return books_root / kSampleBookGroup / kSampleBookFolder;
}

fs::path resolve_book_dir_in(const fs::path& books_root, std::string_view book_path) {
  if (book_path.empty() || book_path.find('\0') != std::string_view::npos) {
    book_not_found(book_path);
  }
  std::error_code ec;
  const fs::path given =
      book_path == kSampleBookPath ? sample_book_dir_in(books_root) : fs::path(book_path);
  fs::path book = fs::canonical(given, ec);
  if (ec || !fs::is_directory(book, ec)) book_not_found(book_path);
  fs::path root = fs::canonical(books_root, ec);
  if (ec) book_not_found(book_path);
  seal_books_folder(root);
  fs::path rel = book.lexically_relative(root);
  size_t depth = 0;
  for (const fs::path& part : rel) {
    if (part.empty() || part == "." || part == "..") book_not_found(book_path);
    ++depth;
  }
  if (depth != 2) book_not_found(book_path);
  return book;
}

fs::path resolve_book_dir(std::string_view book_path) {
  return resolve_book_dir_in(books_dir(), book_path);
}

void seal_books_folder(const fs::path& books_root) {
  seal_data_area(books_root);
}

BookLock::BookLock(const fs::path& book_dir)
    : folder_(open_folder(book_dir)), lock_(folder_.get()) {}

bool is_plain_folder_name(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

void make_book_subdirs_at(int book_fd) {
  for (const char* name : {"chapters", "assets", "exports", "notes"}) make_folder_at(book_fd, name);
}

std::string slugify(std::string_view title) {
  std::string text = is_valid_utf8(title) ? std::string(title) : utf8_lossy(title);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out.push_back(ascii_lower(static_cast<char>(c)));
    } else if (c >= '0' && c <= '9') {
      out.push_back(static_cast<char>(c));
    } else if (c == '-' || c == '_' || is_unicode_white_space(c)) {
      if (!out.empty() && out.back() != '-') out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > kSlugLimit) out.resize(kSlugLimit);
  return out;
}

std::string chapter_file_name(uint32_t order, std::string_view title) {
  std::string number = std::to_string(order);
  if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
  return number + "-" + slugify(title) + ".md";
}

std::optional<uint32_t> parse_chapter_order(std::string_view file_name) {
  std::string_view part = file_name.substr(0, file_name.find('-'));
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

BookChapterFiles::BookChapterFiles(const fs::path& book_dir, const Json& outline)
    : folder_(open_chapters_folder(book_dir)) {
  if (!folder_) return;
  const auto titles = outline_texts(outline, "title");
  const auto ids = outline_texts(outline, "id");
  for (std::string& raw_name : list_regular_files(folder_.get())) {
    std::string name = utf8_lossy(raw_name);
    if (!is_chapter_name(name)) continue;
    File file;
    BookChapterEntry& entry = file.entry;
    entry.order = parse_chapter_order(name).value_or(0);
    std::string stem = chapter_stem(name);
    auto title = titles.find(entry.order);
    entry.title = title != titles.end() ? title->second : stem;
    auto id = ids.find(entry.order);
    entry.id = id != ids.end() ? id->second : stem;
    entry.file_name = std::move(name);
    // Only a hint for sizing buffers: a file gone meanwhile fails when read.
    struct stat st {};
    if (::fstatat(folder_.get(), raw_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      listed_bytes_ += static_cast<uint64_t>(st.st_size);
    }
    file.raw_name = std::move(raw_name);
    files_.push_back(std::move(file));
  }
  std::stable_sort(files_.begin(), files_.end(),
                   [](const File& a, const File& b) { return a.entry.order < b.entry.order; });
}

AppError chapter_too_large(uint64_t size) {
  return AppError::message("章节过大（" + std::to_string(whole_megabytes(size)) +
                           " MB），每章最多 " + std::to_string(kMaxChapterBytes >> 20) + " MB");
}

AppError chapter_file_too_large(std::string_view name, uint64_t size) {
  return AppError::message("章节文件过大：" + echoed(name) + "（" +
                           std::to_string(whole_megabytes(size)) + " MB，每章最多 " +
                           std::to_string(kMaxChapterBytes >> 20) + " MB）");
}

AppError merged_book_too_large(uint64_t size) {
  return AppError::message("全书过大（" + std::to_string(whole_megabytes(size)) + " MB），最多 " +
                           std::to_string(kMaxMergedBookBytes >> 20) + " MB");
}

std::string read_merged_book(const fs::path& file) {
  // Non-blocking, so that opening a named pipe never waits for a writer.
  UniqueFd f = open_path(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  auto past_bound = [&] {
    return ::fstat(f.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_size) > kMaxMergedBookBytes;
  };
  if (past_bound()) throw merged_book_too_large(static_cast<uint64_t>(st.st_size));
  std::string text;
  try {
    read_open_file_into(f.get(), file.filename().string(), text, kMaxMergedBookBytes);
  } catch (const AppError&) {
    // Grown past the bound since it was measured.
    if (past_bound()) throw merged_book_too_large(static_cast<uint64_t>(st.st_size));
    throw;
  }
  if (!is_valid_utf8(text)) throw AppError::io("stream did not contain valid UTF-8");
  return text;
}

void check_outline_bound(const Json& outline) {
  if (!outline.is_object()) return;
  auto chapters = outline.find("chapters");
  if (chapters != outline.end() && chapters->is_array() && chapters->size() > kMaxOutlineChapters) {
    throw AppError::message("大纲章节过多（" + std::to_string(chapters->size()) + " 章），最多 " +
                            std::to_string(kMaxOutlineChapters) + " 章");
  }
}

bool BookChapterFiles::read(size_t i, std::string& text) const {
  const File& file = files_[i];
  UniqueFd f = open_file_for_reading_at(folder_.get(), file.raw_name);
  try {
    // Measured before anything is read, and held to the bound as it is read.
    read_open_file_into(f.get(), file.raw_name, text, kMaxChapterBytes);
  } catch (const AppError&) {
    struct stat st {};
    if (::fstat(f.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > kMaxChapterBytes) {
      throw chapter_file_too_large(file.entry.file_name, static_cast<uint64_t>(st.st_size));
    }
    throw;
  }
  if (!is_valid_utf8(text)) throw AppError::io("stream did not contain valid UTF-8");
  // A file without prose (one saved before saves were refused for it) is no
  // chapter written: its chapter is still to write.
  return !trim_unicode(text).empty() && holds_prose(text);
}

bool BookChapterFiles::has_text(size_t i) const {
  return has_prose_text(folder_.get(), files_[i].raw_name);
}

std::vector<BookChapterEntry> read_book_chapters(const fs::path& book_dir,
                                                 uint64_t max_total_bytes) {
  Json outline;
  try {
    outline = read_json_file(book_dir / "outline.json");
  } catch (const std::exception&) {
    outline = nullptr;  // no outline: ids and titles come from the file names
  }
  BookChapterFiles files(book_dir, outline);
  std::vector<BookChapterEntry> entries;
  uint64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string content;
    if (!files.read(i, content)) continue;
    total += content.size();
    if (total > max_total_bytes) throw merged_book_too_large(total);
    BookChapterEntry entry = files.entry(i);
    entry.content = std::move(content);
    entries.push_back(std::move(entry));
  }
  return entries;
}

size_t count_book_chapter_files(const fs::path& book_dir) {
  UniqueFd chapters = open_chapters_folder(book_dir);
  if (!chapters) return 0;
  size_t count = 0;
  for (const std::string& raw_name : list_regular_files(chapters.get())) {
    if (is_chapter_name(utf8_lossy(raw_name)) && has_non_blank_text(chapters.get(), raw_name)) {
      ++count;
    }
  }
  return count;
}

bool is_chapter_file_name(std::string_view name) {
  return name.size() >= 3 && name.substr(name.size() - 3) == ".md";
}

bool chapter_file_has_text(int chapters_fd, const std::string& name) {
  return has_non_blank_text(chapters_fd, name);
}

void append_book_chapter_json(std::string& out, const BookChapterEntry& entry,
                              std::string_view content) {
  out += "{\"id\":";
  append_json_string(out, entry.id);
  out += ",\"order\":";
  out += std::to_string(entry.order);
  out += ",\"title\":";
  append_json_string(out, entry.title);
  out += ",\"fileName\":";
  append_json_string(out, entry.file_name);
  out += ",\"content\":";
  append_valid_json_string(out, content);
  out += '}';
}

std::optional<std::string> read_book_source_path(const fs::path& book_dir) {
  try {
    Json meta = read_json_file(book_dir / "meta.json");
    if (!meta.is_object()) return std::nullopt;
    auto it = meta.find("sourcePath");
    if (it == meta.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace qv
