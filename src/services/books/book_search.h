// Searching a book's chapter files for a word or phrase, line by line, with
// letter case ignored in every script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "services/books/book_files.h"

namespace qv {

struct BookSearchHit {
  std::string chapter_id;
  uint32_t chapter_order = 0;
  std::string chapter_title;
  std::string snippet;       // the line trimmed, at most 160 code points
  uint32_t line_number = 0;  // from 1
};

constexpr size_t kMaxBookSearchHits = 50;
constexpr size_t kSnippetCodePoints = 160;

// The lines of `chapters` that contain `query` (trimmed, then lower-cased by
// the full Unicode mapping, like each line), ordered by chapter order, then
// line number (stable), at most 50. A blank query gives nothing.
std::vector<BookSearchHit> search_chapters(const std::vector<BookChapterEntry>& chapters,
                                           std::string_view query);

// The same over the chapter files of the book folder `book_dir`; a blank
// query reads nothing. Fails with the chapter reader's errors.
std::vector<BookSearchHit> search_book(const std::filesystem::path& book_dir,
                                       std::string_view query);

// True when the query has something to look for once trimmed.
bool is_blank_search_query(std::string_view query);

// The reply form: [{"chapterId","chapterOrder","chapterTitle","snippet","lineNumber"}, …].
nlohmann::ordered_json book_search_hits_to_json(const std::vector<BookSearchHit>& hits);

}  // namespace qv
