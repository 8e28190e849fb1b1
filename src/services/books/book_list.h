// The book shelf on disk: one summary per book folder under the data
// directory's "books" folder (books/<project key>/<book id>/meta.json), and
// the removal of one book folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct BookSummary {
  std::string id;
  std::string title = "Untitled";
  std::string project_name;
  std::string source_path;
  std::string source_hash;
  uint32_t version = 1;
  std::string status = "draft";
  uint32_t chapter_count = 0;
  uint32_t completed_chapter_count = 0;
  std::string updated_at;
  std::string book_path;
  std::optional<std::string> topic;
  std::optional<std::string> book_type;
};

// The summary of one meta.json value. Members of another JSON type than the
// expected one count as absent; anything but an object gives every default.
BookSummary book_summary_from_meta(const nlohmann::json& meta, std::string book_path);

// Newest first: descending byte order of updatedAt, stable, so books without
// updatedAt come last and equal times keep their listing order.
void sort_book_summaries(std::vector<BookSummary>& books);

// Every readable book under `books_root`, sorted. A missing folder gives the
// empty list; a book whose meta.json is missing, and a book folder still
// staged under its temporary name (see save_book_outline_in), are skipped
// silently (a staged one that is stale is swept); one that cannot be read or
// parsed is reported on standard error and skipped. Failing to list the two
// folder levels throws AppError::Io.
std::vector<BookSummary> list_books_in(const std::filesystem::path& books_root);

// The same for the current data directory's books folder.
std::vector<BookSummary> list_books();

// The reply form: an array of objects with their keys in summary order.
nlohmann::ordered_json book_summaries_to_json(const std::vector<BookSummary>& books);

// Removes the book folder `book_path` after checking that it holds meta.json
// and resolves to a folder exactly two levels inside `books_root` (group,
// then book). Links inside the book are removed, never followed. The group
// folder goes too when it is left empty.
void delete_book_in(const std::filesystem::path& books_root, const std::string& book_path);

// The same for the current data directory's books folder.
void delete_book(const std::string& book_path);

}  // namespace qv
