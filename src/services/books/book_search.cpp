/*
 * Finds a phrase in chapter texts by lower-casing the query and each line and looking for the one
 * inside the other. search_book loads the chapters and passes them to search_chapters, which
 * gathers the matches of the whole book, sorts them and only then cuts the list to its limit.
 */
#include "services/books/book_search.h"

#include <algorithm>

#include "common/text.h"

namespace qv {

bool is_blank_search_query(std::string_view query) {
  return trim_unicode(query).empty();
}

std::vector<BookSearchHit> search_chapters(const std::vector<BookChapterEntry>& chapters,
                                           std::string_view query) {
  const std::string needle = unicode_lower(trim_unicode(query));
  std::vector<BookSearchHit> hits;
  if (needle.empty()) return hits;
  for (const BookChapterEntry& chapter : chapters) {
    std::string_view text = chapter.content;
    uint32_t line_number = 0;
    size_t start = 0;
    // The text "a\r\n\nb" gives the lines "a", "" and "b", numbered 1, 2 and 3. A final line feed
    // opens no further line, and a carriage return is cut only before a line feed.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string_view line =
          text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
      start = end == std::string_view::npos ? text.size() : end + 1;
      if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      ++line_number;
      if (unicode_lower(line).find(needle) == std::string::npos) continue;
      // A line gives one hit however often it matches. The snippet starts at the beginning of the
      // line, so a match beyond its length still counts but is not shown in it.
      hits.push_back({chapter.id, chapter.order, chapter.title,
                      std::string(first_code_points(trim_unicode(line), kSnippetCodePoints)),
                      line_number});
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const BookSearchHit& a, const BookSearchHit& b) {
    if (a.chapter_order != b.chapter_order) return a.chapter_order < b.chapter_order;
    return a.line_number < b.line_number;
  });
  // Cut after sorting, so the hits of the lowest chapter orders are kept whatever order the
  // chapters came in.
  if (hits.size() > kMaxBookSearchHits) hits.resize(kMaxBookSearchHits);
  return hits;
}

std::vector<BookSearchHit> search_book(const std::filesystem::path& book_dir,
                                       std::string_view query) {
  if (is_blank_search_query(query)) return {};
  return search_chapters(read_book_chapters(book_dir), query);
}

nlohmann::ordered_json book_search_hits_to_json(const std::vector<BookSearchHit>& hits) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const BookSearchHit& hit : hits) {
    nlohmann::ordered_json item;
    item["chapterId"] = hit.chapter_id;
    item["chapterOrder"] = hit.chapter_order;
    item["chapterTitle"] = hit.chapter_title;
    item["snippet"] = hit.snippet;
    item["lineNumber"] = hit.line_number;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qv
