#include "services/books/book_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "common/text.h"
#include "services/books/book_files.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> text_member(const nlohmann::json& meta, const char* key) {
  auto it = meta.find(key);
  if (it == meta.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A non-negative JSON integer keeps its low 32 bits; anything else is absent.
std::optional<uint32_t> count_member(const nlohmann::json& meta, const char* key) {
  auto it = meta.find(key);
  if (it == meta.end()) return std::nullopt;
  if (it->is_number_unsigned()) return static_cast<uint32_t>(it->get<uint64_t>());
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    if (v >= 0) return static_cast<uint32_t>(static_cast<uint64_t>(v));
  }
  return std::nullopt;
}

[[noreturn]] void throw_io(const std::error_code& ec) {
  throw AppError::io(ec);
}

// The entries of one folder level, in listing order, keeping only real
// folders (a link to a folder does not count).
std::vector<fs::path> list_subfolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw_io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw_io(ec);
    fs::file_status st = it->symlink_status(ec);
    if (ec) throw_io(ec);
    if (fs::is_directory(st)) out.push_back(it->path());
  }
  if (ec) throw_io(ec);
  return out;
}

std::optional<BookSummary> read_book(const fs::path& book_dir) {
  fs::path meta_path = book_dir / "meta.json";
  std::error_code ec;
  if (fs::status(meta_path, ec).type() == fs::file_type::not_found || ec) {
    return std::nullopt;  // no meta.json: not a book
  }
  std::string text;
  try {
    text = read_file_utf8(meta_path);
  } catch (const AppError& e) {
    std::cerr << "Failed to read " << path_text(meta_path) << ": " << e.text() << "\n";
    return std::nullopt;
  }
  std::string_view trimmed = json_file_body(text);
  if (trimmed.empty()) {
    std::cerr << "Skipping empty meta.json at " << path_text(meta_path) << "\n";
    return std::nullopt;
  }
  Json meta;
  try {
    meta = parse_json_strict(trimmed);
  } catch (const JsonParseError& e) {
    std::cerr << "Failed to parse meta.json at " << path_text(meta_path) << ": " << e.full()
              << "\n";
    return std::nullopt;
  }
  return book_summary_from_meta(meta, path_text(book_dir));
}

bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Number of components of `path` below `root` (which it lies within).
size_t depth_below(const fs::path& path, const fs::path& root) {
  fs::path rel = path.lexically_relative(root);
  size_t n = 0;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    ++n;
  }
  return n;
}

}  // namespace

BookSummary book_summary_from_meta(const nlohmann::json& meta, std::string book_path) {
  BookSummary s;
  s.book_path = std::move(book_path);
  if (!meta.is_object()) return s;
  s.id = text_member(meta, "id").value_or("");
  s.title = text_member(meta, "title").value_or("Untitled");
  s.project_name = text_member(meta, "projectName").value_or("");
  s.source_path = text_member(meta, "sourcePath").value_or("");
  s.source_hash = text_member(meta, "sourceHash").value_or("");
  s.version = count_member(meta, "version").value_or(1);
  s.status = text_member(meta, "status").value_or("draft");
  s.chapter_count = count_member(meta, "chapterCount").value_or(0);
  s.completed_chapter_count = count_member(meta, "completedChapterCount").value_or(0);
  s.updated_at = text_member(meta, "updatedAt").value_or("");
  s.topic = text_member(meta, "topic");
  s.book_type = text_member(meta, "bookType");
  return s;
}

void sort_book_summaries(std::vector<BookSummary>& books) {
  std::stable_sort(books.begin(), books.end(), [](const BookSummary& a, const BookSummary& b) {
    return a.updated_at.compare(b.updated_at) > 0;
  });
}

std::vector<BookSummary> list_books_in(const fs::path& books_root) {
  std::vector<BookSummary> books;
  std::error_code ec;
  if (fs::status(books_root, ec).type() == fs::file_type::not_found || ec) return books;
  seal_books_folder(books_root);
  for (const fs::path& group : list_subfolders(books_root)) {
    bool staged = false;
    for (const fs::path& book_dir : list_subfolders(group)) {
      // A book still being written under its temporary name, or left so by a
      // save that died: not a book.
      if (is_temporary_name(book_dir.filename().native())) {
        staged = true;
        continue;
      }
      if (auto summary = read_book(book_dir)) books.push_back(std::move(*summary));
    }
    if (staged) remove_stale_temporaries(group);
  }
  sort_book_summaries(books);
  return books;
}

std::vector<BookSummary> list_books() {
  return list_books_in(books_dir());
}

nlohmann::ordered_json book_summaries_to_json(const std::vector<BookSummary>& books) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const BookSummary& b : books) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = b.id;
    o["title"] = b.title;
    o["projectName"] = b.project_name;
    o["sourcePath"] = b.source_path;
    o["sourceHash"] = b.source_hash;
    o["version"] = b.version;
    o["status"] = b.status;
    o["chapterCount"] = b.chapter_count;
    o["completedChapterCount"] = b.completed_chapter_count;
    o["updatedAt"] = b.updated_at;
    o["bookPath"] = b.book_path;
    o["topic"] = b.topic ? nlohmann::ordered_json(*b.topic) : nlohmann::ordered_json(nullptr);
    o["bookType"] =
        b.book_type ? nlohmann::ordered_json(*b.book_type) : nlohmann::ordered_json(nullptr);
    out.push_back(std::move(o));
  }
  return out;
}

void delete_book_in(const fs::path& books_root, const std::string& book_path) {
  std::error_code ec;
  fs::path root = fs::canonical(books_root, ec);
  if (ec) root = books_root;

  const fs::path given(book_path);
  if (!fs::is_regular_file(given / "meta.json", ec)) {
    throw AppError::message("Not a book directory (missing meta.json): " + echoed(book_path));
  }
  fs::path book = fs::canonical(given, ec);
  if (ec) throw AppError::message("Invalid book path: " + AppError::io(ec).detail());

  // A book folder is books/<group>/<book>: nothing above or below that.
  if (!lies_within(book, root) || depth_below(book, root) != 2) {
    throw AppError::message("Book path is outside the application books directory");
  }

  // Removed relative to folders opened one level at a time without following
  // links: a group or book folder swapped for a link after the check above
  // fails the removal instead of reaching outside the books folder.
  fs::path rel = book.lexically_relative(root);
  const std::string group = rel.begin()->string();
  const std::string name = std::next(rel.begin())->string();
  UniqueFd books = open_folder(root);
  UniqueFd group_dir = open_folder_at(books.get(), group);
  remove_folder_tree_at(group_dir.get(), name);

  // The group folder of a project's last book goes too; removing a folder
  // that is not empty fails, which is the emptiness check.
  ::unlinkat(books.get(), group.c_str(), AT_REMOVEDIR);
}

void delete_book(const std::string& book_path) {
  delete_book_in(books_dir(), book_path);
}

}  // namespace qv
