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

// The text `key` of an outline chapter, when it is one.
std::optional<std::string> chapter_text_field(const Json& chapter, const char* key) {
  auto value = chapter.find(key);
  if (value == chapter.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Writes a value as the library's compact writer does, from the parser's
// events, when its objects list their keys in ascending order, each once (the
// order in which the library keeps and writes them), and its numbers are
// whole: anything else is refused (JsonRecordFault), and the value is then
// read through the library.
class CompactWriter : public JsonContainerSink {
 public:
  CompactWriter(std::string& out, bool object) : out_(out), object_(object) {}

  void key(std::string_view key) override {
    if (any_ && !(last_key_ < key)) throw JsonRecordFault{"keys out of order"};
    if (any_) out_ += ',';
    any_ = true;
    last_key_ = key;
    append_text(key);
    out_ += ':';
  }
  void scalar(JsonScalar& v) override {
    element();
    switch (v.type) {
      case JsonScalar::Type::Null:
        out_ += "null";
        break;
      case JsonScalar::Type::Boolean:
        out_ += v.boolean ? "true" : "false";
        break;
      case JsonScalar::Type::Integer:
        out_ += std::to_string(v.integer);
        break;
      case JsonScalar::Type::Unsigned:
        out_ += std::to_string(v.unsigned_value);
        break;
      case JsonScalar::Type::Float:
        throw JsonRecordFault{"a fraction"};
      case JsonScalar::Type::String:
        append_text(v.text);
        break;
    }
  }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    element();
    out_ += object ? '{' : '[';
    return std::make_unique<CompactWriter>(out_, object);
  }
  void close() override { out_ += object_ ? '}' : ']'; }

 protected:
  std::string_view last_key() const { return last_key_; }
  // Opens a container whose content `sink` takes.
  template <class Sink, class... Rest>
  std::unique_ptr<JsonContainerSink> open_with(bool object, Rest&&... rest) {
    element();
    out_ += object ? '{' : '[';
    return std::make_unique<Sink>(out_, std::forward<Rest>(rest)...);
  }

 private:
  void element() {
    if (object_) return;  // the key wrote the separator
    if (any_) out_ += ',';
    any_ = true;
  }
  void append_text(std::string_view text) {
    // The library refuses such text (a lone surrogate escaped); it words why.
    if (!is_valid_utf8(text)) throw JsonRecordFault{"not UTF-8"};
    append_valid_json_string(out_, text);
  }

  std::string& out_;
  bool object_;
  bool any_ = false;
  std::string_view last_key_;  // lent by the parser for the whole document
};

// One chapter of the outline's list: written, and its order, id and title noted.
class OutlineChapterWriter : public CompactWriter {
 public:
  OutlineChapterWriter(std::string& out, OutlineChapterNames& names)
      : CompactWriter(out, true), names_(names) {}
  void scalar(JsonScalar& v) override {
    const std::string_view key = last_key();
    if (key == "order") {
      if (v.type == JsonScalar::Type::Unsigned) order_ = v.unsigned_value;
      if (v.type == JsonScalar::Type::Integer && v.integer >= 0) order_ = v.integer;
    } else if (v.type == JsonScalar::Type::String && (key == "id" || key == "title")) {
      (key == "id" ? id_ : title_) = std::string(v.text);
    }
    CompactWriter::scalar(v);
  }
  void close() override {
    if (order_) names_.add(*order_, std::move(id_), std::move(title_));
    CompactWriter::close();
  }

 private:
  OutlineChapterNames& names_;
  std::optional<uint64_t> order_;
  std::optional<std::string> id_;
  std::optional<std::string> title_;
};

// The outline's list of chapters, counted.
class OutlineChaptersWriter : public CompactWriter {
 public:
  OutlineChaptersWriter(std::string& out, OutlineRecord& record)
      : CompactWriter(out, false), record_(record) {}
  void scalar(JsonScalar& v) override {
    ++record_.planned;
    CompactWriter::scalar(v);
  }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    ++record_.planned;
    if (!object) return CompactWriter::open(object);
    return open_with<OutlineChapterWriter>(object, record_.names);
  }

 private:
  OutlineRecord& record_;
};

// The outline object itself.
class OutlineWriter : public CompactWriter {
 public:
  explicit OutlineWriter(OutlineRecord& record)
      : CompactWriter(record.compact, true), record_(record) {}
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    if (object || last_key() != "chapters") return CompactWriter::open(object);
    return open_with<OutlineChaptersWriter>(object, record_);
  }

 private:
  OutlineRecord& record_;
};

// The whole document: an outline object, or refused.
class OutlineRoot : public JsonContainerSink {
 public:
  explicit OutlineRoot(OutlineRecord& record) : record_(record) {}
  void scalar(JsonScalar&) override { throw JsonRecordFault{"not an object"}; }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    if (!object) throw JsonRecordFault{"not an object"};
    record_.compact += '{';
    return std::make_unique<OutlineWriter>(record_);
  }

 private:
  OutlineRecord& record_;
};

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

// Fails with "大纲章节过多（{n} 章），最多 1000 章" past the bound.
void check_planned_chapters(size_t planned) {
  if (planned > kMaxOutlineChapters) {
    throw AppError::message("大纲章节过多（" + std::to_string(planned) + " 章），最多 " +
                            std::to_string(kMaxOutlineChapters) + " 章");
  }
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

OutlineChapterNames::OutlineChapterNames(const Json& outline) {
  if (!outline.is_object()) return;
  auto chapters = outline.find("chapters");
  if (chapters == outline.end() || !chapters->is_array()) return;
  for (const Json& chapter : *chapters) {
    if (!chapter.is_object()) continue;
    if (auto order = outline_order(chapter)) {
      add(*order, chapter_text_field(chapter, "id"), chapter_text_field(chapter, "title"));
    }
  }
}

void OutlineChapterNames::add(uint64_t order, std::optional<std::string> id,
                              std::optional<std::string> title) {
  if (!id && !title) return;
  if (!chapters_.empty() && chapters_.back().order > order) sorted_ = false;
  chapters_.push_back({order, std::move(id), std::move(title)});
}

const OutlineChapterNames::Chapter* OutlineChapterNames::first_with(uint64_t order, bool id) const {
  if (!sorted_) {
    std::stable_sort(chapters_.begin(), chapters_.end(),
                     [](const Chapter& a, const Chapter& b) { return a.order < b.order; });
    sorted_ = true;
  }
  auto it = std::lower_bound(chapters_.begin(), chapters_.end(), order,
                             [](const Chapter& c, uint64_t o) { return c.order < o; });
  for (; it != chapters_.end() && it->order == order; ++it) {
    if (id ? it->id.has_value() : it->title.has_value()) return &*it;
  }
  return nullptr;
}

const std::string* OutlineChapterNames::id(uint64_t order) const {
  const Chapter* c = first_with(order, true);
  return c ? &*c->id : nullptr;
}

const std::string* OutlineChapterNames::title(uint64_t order) const {
  const Chapter* c = first_with(order, false);
  return c ? &*c->title : nullptr;
}

OutlineRecord read_outline_record(const fs::path& file) {
  const std::string text = read_json_file_text(file);
  OutlineRecord record;
  record.compact.reserve(text.size());
  // Room for as many chapters as the text can hold (an outline's chapter is
  // longer than 64 bytes), within the bound: the list is not grown by copies.
  record.names.reserve(std::min(kMaxOutlineChapters, text.size() / 64));
  OutlineRoot root(record);
  // Read with room past its end, the text is parsed where it stands.
  const bool padded = text.capacity() - text.size() >= json_detail::kJsonReadPadding;
  if (!json_detail::parse_json_fast_into(text, root, padded)) {
    record = OutlineRecord();
    Json outline;
    try {
      outline = parse_json_strict(text);
    } catch (const JsonParseError& e) {
      throw json_file_error(file, e);
    }
    try {
      record.compact = outline.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
      throw AppError::json(e.what());
    }
    record.names = OutlineChapterNames(outline);
    auto chapters = outline.is_object() ? outline.find("chapters") : outline.end();
    record.planned = outline.is_object() && chapters != outline.end() && chapters->is_array()
                         ? chapters->size()
                         : 0;
  }
  check_planned_chapters(record.planned);
  return record;
}

BookChapterFiles::BookChapterFiles(const fs::path& book_dir, const Json& outline)
    : BookChapterFiles(book_dir, OutlineChapterNames(outline)) {}

BookChapterFiles::BookChapterFiles(const fs::path& book_dir, const OutlineChapterNames& names)
    : folder_(open_chapters_folder(book_dir)) {
  if (!folder_) return;
  std::vector<std::string> listed = list_regular_files(folder_.get());
  // The chapter files by order, in listing order among those of one order;
  // the entries are then made once, in their place. A name is shown as it
  // stands when it is UTF-8.
  struct Listed {
    uint32_t order;
    size_t index;
    std::string lossy;  // the name as shown, when it is not UTF-8 as it stands
  };
  std::vector<Listed> sorted;
  sorted.reserve(listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    std::string lossy = is_valid_utf8(listed[i]) ? std::string() : utf8_lossy(listed[i]);
    const std::string& name = lossy.empty() ? listed[i] : lossy;
    if (is_chapter_name(name)) {
      sorted.push_back({parse_chapter_order(name).value_or(0), i, std::move(lossy)});
    }
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Listed& a, const Listed& b) { return a.order < b.order; });
  files_.reserve(sorted.size());
  for (auto& [order, i, lossy] : sorted) {
    // Only a hint for sizing buffers: a file gone meanwhile fails when read.
    struct stat st {};
    if (::fstatat(folder_.get(), listed[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      listed_bytes_ += static_cast<uint64_t>(st.st_size);
    }
    File& file = files_.emplace_back();
    BookChapterEntry& entry = file.entry;
    entry.order = order;
    if (lossy.empty()) {
      entry.file_name = std::move(listed[i]);
    } else {
      entry.file_name = std::move(lossy);
      file.raw_name = std::move(listed[i]);
    }
    const std::string* title = names.title(order);
    const std::string* id = names.id(order);
    if (title && id) {
      entry.title = *title;
      entry.id = *id;
    } else {
      const std::string stem = chapter_stem(entry.file_name);
      entry.title = title ? *title : stem;
      entry.id = id ? *id : stem;
    }
  }
}

const std::string& BookChapterFiles::raw_name(size_t i) const {
  const File& file = files_[i];
  return file.raw_name.empty() ? file.entry.file_name : file.raw_name;
}

AppError chapter_too_large(uint64_t size) {
  return AppError::message("章节过大（" + size_in_units(size, 20) + " MB），每章最多 " +
                           std::to_string(kMaxChapterBytes >> 20) + " MB");
}

AppError chapter_file_too_large(std::string_view name, uint64_t size) {
  return AppError::message("章节文件过大：" + echoed(name) + "（" + size_in_units(size, 20) +
                           " MB，每章最多 " + std::to_string(kMaxChapterBytes >> 20) + " MB）");
}

AppError merged_book_too_large(uint64_t size) {
  return AppError::message("全书过大（" + size_in_units(size, 20) + " MB），最多 " +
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
  if (chapters != outline.end() && chapters->is_array()) check_planned_chapters(chapters->size());
}

bool BookChapterFiles::read(size_t i, std::string& text) const {
  const File& file = files_[i];
  UniqueFd f = open_file_for_reading_at(folder_.get(), raw_name(i));
  try {
    // Measured before anything is read, and held to the bound as it is read.
    read_open_file_into(f.get(), raw_name(i), text, kMaxChapterBytes);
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
  return has_prose_text(folder_.get(), raw_name(i));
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
