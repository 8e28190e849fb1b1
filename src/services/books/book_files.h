// A book folder on disk and what every reader of a book shares: where a book
// may lie, how its chapter files are named and loaded, and where its project
// is.
//
// A book is the folder books/<project key>/<book id> under the current data
// directory, with "meta.json", "outline.json", "glossary.json", "state.json",
// a "chapters" folder of Markdown files named "{order:02}-{slug}.md" and, once
// merged, "full-book.md". The functions here only read; they keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_io.h"
#include "common/json.h"

namespace qv {

// The one check every command applies to a `bookPath` it receives: the text
// must name an existing folder that lies, once links are resolved, exactly
// two levels below the current data directory's "books" folder (group, then
// book). Answers that folder's resolved path, which is where the command then
// reads and writes. Anything else (a missing folder, a file, a path outside
// the books folder or at another depth, a NUL character) fails with
// AppError::message "Book path not found: {book_path}"; a data directory that
// cannot be resolved fails with its own error.
// The built-in sample book's path, "official-samples/vue3-core-analysis",
// names the folder books/official-samples/vue3-core-analysis, made on first
// use, so that its notes, reading state and exports work like any book's.
std::filesystem::path resolve_book_dir(std::string_view book_path);

inline constexpr std::string_view kSampleBookPath = "official-samples/vue3-core-analysis";

// The same check against an explicit books folder (for tests and tools).
std::filesystem::path resolve_book_dir_in(const std::filesystem::path& books_root,
                                          std::string_view book_path);

// Registers the books folder `books_root` as sealed (fs_io.h): no file of a
// book is ever reached through a link. Never fails.
void seal_books_folder(const std::filesystem::path& books_root);

// The lock every process takes on a book folder for each read-modify-write of
// the book's records, notes, chapters and explanations: whoever holds it reads
// the files again and applies only its own change, so two processes (the
// application and qv-invoke, or two instances) never lose each other's saves.
// Never taken twice by one thread. Fails with AppError::Io.
class BookLock {
 public:
  explicit BookLock(const std::filesystem::path& book_dir);

 private:
  UniqueFd folder_;
  FolderLock lock_;
};

// True when `id` can name a book folder: one plain path component (not empty,
// not "." or "..", without "/" or NUL).
bool is_plain_folder_name(std::string_view id);

// Makes the sub-folders "chapters", "assets", "exports" and "notes" of the
// open book folder `book_fd` (existing ones are fine), never through a link.
// Fails with AppError::Io at the first failure.
void make_book_subdirs_at(int book_fd);

// A title as a file-name fragment: ASCII letters in lower case and digits are
// kept, each run of white space, "-" and "_" becomes one "-", every other
// character is dropped; no "-" at either end; at most 40 characters (the cut
// may leave a "-" at the end). "Hello, World!" gives "hello-world".
std::string slugify(std::string_view title);

// The chapter file name "{order:02}-{slugify(title)}.md": 7 and "Intro" give
// "07-intro.md", 123 gives "123-…".
std::string chapter_file_name(uint32_t order, std::string_view title);

// The order a chapter file name carries: the part before the first "-" (the
// whole name without one) read as an unsigned 32-bit decimal number, a
// leading "+" allowed. Nothing when it is not such a number.
std::optional<uint32_t> parse_chapter_order(std::string_view file_name);

// The largest chapter: what an export takes as one section. A chapter file
// past it is neither saved nor loaded.
inline constexpr uint64_t kMaxChapterBytes = uint64_t{16} << 20;

// The most chapters an outline may plan: far more than any book is written
// with, and few enough that every window lists them at once.
inline constexpr size_t kMaxOutlineChapters = 1000;

// "章节过大（{size} MB），每章最多 16 MB" for content of `size` bytes.
AppError chapter_too_large(uint64_t size);

// "章节文件过大：{name}（{size} MB，每章最多 16 MB）".
AppError chapter_file_too_large(std::string_view name, uint64_t size);

// The largest merged book ("full-book.md"): room for the longest outline's
// chapters at 64 KB each, far more than a written chapter holds. A merged
// text past it is neither written nor read.
inline constexpr uint64_t kMaxMergedBookBytes = uint64_t{64} << 20;

// "全书过大（{size} MB），最多 64 MB" for a merged text of `size` bytes.
AppError merged_book_too_large(uint64_t size);

// Reads the merged book `file` whole as UTF-8 text. Fails with
// merged_book_too_large, before reading anything, for a file longer than
// kMaxMergedBookBytes, and otherwise like read_file_utf8 (AppError::Io).
std::string read_merged_book(const std::filesystem::path& file);

// Fails with "大纲章节过多（{n} 章），最多 1000 章" when `outline` is an object
// whose `chapters` list is longer than kMaxOutlineChapters.
void check_outline_bound(const Json& outline);

// One chapter file as loaded.
struct BookChapterEntry {
  std::string id;         // the outline chapter's id of the same order, else the stem
  uint32_t order = 0;     // parse_chapter_order of the name, 0 when none
  std::string title;      // the outline chapter's title of the same order, else the stem
  std::string file_name;  // the file's name (invalid UTF-8 replaced)
  std::string content;    // the whole file, not trimmed
};

// The chapter files of the book folder `book_dir`, sorted by order (stable:
// files of one order keep the listing order). Only regular files whose name
// ends in ".md" count (links and folders are skipped); blank files and
// files without prose are left out. Ids and titles come from the first "outline.json" chapter whose
// integer `order` matches and whose `id` / `title` is a text; a missing or
// broken outline is no error. No "chapters" folder gives the empty list.
// Fails with AppError::Io when the folder cannot be listed or a chapter file
// cannot be read as UTF-8 text, and with chapter_file_too_large for a chapter
// file longer than kMaxChapterBytes. With `max_total_bytes`, fails with
// merged_book_too_large, reading no further, once the texts read add up to
// more.
std::vector<BookChapterEntry> read_book_chapters(const std::filesystem::path& book_dir,
                                                 uint64_t max_total_bytes = UINT64_MAX);

// The ids and titles an outline gives its chapters: for each order, the `id`
// (and, on its own, the `title`) of the first chapter of that order (a whole
// number) whose `id` (`title`) is a text.
class OutlineChapterNames {
 public:
  OutlineChapterNames() = default;
  // Those of `outline`, when it is an object with a list of `chapters`.
  explicit OutlineChapterNames(const Json& outline);
  // Notes a chapter of the outline, in the outline's order.
  void add(uint64_t order, std::optional<std::string> id, std::optional<std::string> title);
  // Makes room for `chapters` chapters up front.
  void reserve(size_t chapters) { chapters_.reserve(chapters); }
  // Null when no chapter of that order has one.
  const std::string* id(uint64_t order) const;
  const std::string* title(uint64_t order) const;

 private:
  struct Chapter {
    uint64_t order = 0;
    std::optional<std::string> id;
    std::optional<std::string> title;
  };
  // In outline order, then sorted by order (stable) at the first look-up.
  mutable std::vector<Chapter> chapters_;
  mutable bool sorted_ = true;
  const Chapter* first_with(uint64_t order, bool id) const;
};

// "outline.json" of a book as a whole book's reply carries it: the value in
// compact JSON exactly as the library writes it, the names it gives its
// chapters and the number of chapters it plans (0 when it is not an object
// with a list of `chapters`). Fails like read_json_file, and like
// check_outline_bound for an outline past the bound. Objects whose keys come
// in ascending order, each once, and whole numbers (as every outline the
// application writes has them) are written straight from the parsed text;
// any other value goes through the library.
struct OutlineRecord {
  std::string compact;
  OutlineChapterNames names;
  size_t planned = 0;
};
OutlineRecord read_outline_record(const std::filesystem::path& file);

// The chapter files read_book_chapters reads, listed in its order, with the
// ids and titles it gives them from `outline` (null when there is none), but
// not yet read: for readers that take one text at a time, so that a whole
// book's texts are never held at once. Fails like read_book_chapters.
class BookChapterFiles {
 public:
  BookChapterFiles(const std::filesystem::path& book_dir, const Json& outline);
  BookChapterFiles(const std::filesystem::path& book_dir, const OutlineChapterNames& names);

  size_t size() const { return files_.size(); }
  // File `i`'s entry, its content left empty.
  const BookChapterEntry& entry(size_t i) const { return files_[i].entry; }
  // The files' sizes added up as they were listed (they may change before
  // they are read).
  uint64_t listed_bytes() const { return listed_bytes_; }
  // Reads file `i` whole into `text`, reusing its storage. False when the
  // file holds nothing but Unicode White_Space or no prose (holds_prose: a
  // chapter of citation markers and headings alone is no chapter written),
  // and read_book_chapters leaves such files out. Fails with AppError::Io when
  // it cannot be read as UTF-8 text, and with chapter_file_too_large, before
  // reading anything, for a file longer than kMaxChapterBytes.
  bool read(size_t i, std::string& text) const;
  // Whether read() would take file `i`, read only as far as its first line
  // of prose.
  bool has_text(size_t i) const;

 private:
  struct File {
    BookChapterEntry entry;
    std::string raw_name;  // the name in the folder, when not the entry's file name
  };
  // The name in the folder of file `i`.
  const std::string& raw_name(size_t i) const;
  UniqueFd folder_;
  std::vector<File> files_;
  uint64_t listed_bytes_ = 0;
};

// The number of entries read_book_chapters would load, found by listing the
// folder and reading each ".md" file only up to its first character that is
// not white space, so that it costs no more than a listing however long the
// chapters are (a file that is not UTF-8 after that point still counts).
// Fails with AppError::Io when the folder cannot be listed or a file opened.
size_t count_book_chapter_files(const std::filesystem::path& book_dir);

// True for a name of a chapter file, one that ends in ".md" (the file may
// still be blank, or not a regular file).
bool is_chapter_file_name(std::string_view name);

// Whether the file `name` of the open chapters folder `chapters_fd` would be
// counted by count_book_chapter_files: read only up to its first character
// that is not white space. Fails with AppError::Io when it cannot be opened.
bool chapter_file_has_text(int chapters_fd, const std::string& name);

// Appends one chapter in the reply form, compact JSON {"id","order","title",
// "fileName","content"} in this key order, with `content` for its text, which
// must be valid UTF-8 (as read() gives it). Throws AppError::Json for an id,
// title or name that is not UTF-8.
void append_book_chapter_json(std::string& out, const BookChapterEntry& entry,
                              std::string_view content);

// The project folder of a book: the `sourcePath` text of its "meta.json"
// (an empty text included). Nothing when the file cannot be read or parsed,
// is not an object or has no text `sourcePath`. Never fails.
std::optional<std::string> read_book_source_path(const std::filesystem::path& book_dir);

}  // namespace qv
