// The unified knowledge search: one query over everything a book knows (its
// cited symbols, glossary terms, chapters, facts, the learning path of its
// project map and its saved explanations), answered as one ranked list of
// uniform hits. A plain scan: every call reads the files anew and tests each
// field, lower-cased, for the lower-cased query as a substring.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace qv {

struct KnowledgeSearchItem {
  std::string id;
  std::string category;  // "symbol", "concept", "chapter", "fact" or "learningStep"
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> badge;
  std::optional<std::string> filePath;
  std::optional<uint64_t> startLine;
  std::optional<uint64_t> endLine;
  std::optional<std::string> chapterId;
  std::optional<std::string> chapterTitle;
  std::optional<std::string> snippet;
  std::optional<std::vector<std::string>> concepts;
  std::optional<std::string> stepId;
  // A learning step's title and reason as the map keeps fixed texts: a message
  // key with its values, for the interface to word in its language.
  std::optional<Json> titleMessage;
  std::optional<Json> subtitleMessage;
};

struct KnowledgeSearchResult {
  std::string query;   // as received
  uint64_t total = 0;  // hits before the cut
  std::vector<KnowledgeSearchItem> items;
};

inline constexpr size_t kSearchItemLimit = 60;

// How a hit ranks against the needle (the trimmed, lower-cased query).
struct SearchRank {
  bool exact = false;   // the lower-cased title is the needle
  bool prefix = false;  // the lower-cased title begins with the needle
  size_t length = 0;    // bytes of the title as written
};
SearchRank search_rank(std::string_view title, std::string_view needle);

// True when a hit of rank `a` goes before one of rank `b`: exact matches
// first, then prefix matches, then shorter titles. Equal ranks keep their
// collection order (the search sorts stably).
bool compare_search_items(const SearchRank& a, const SearchRank& b);

// Searches the sources that `category` chooses (none: all six). Never fails:
// a file that is missing or malformed gives no hits from its source.
KnowledgeSearchResult search_unified_knowledge(const std::filesystem::path& book_dir,
                                               const std::string& query,
                                               const std::optional<std::string>& category);

nlohmann::ordered_json search_result_json(const KnowledgeSearchResult& result);

}  // namespace qv
