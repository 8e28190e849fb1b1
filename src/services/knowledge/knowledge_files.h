// The knowledge index of a book: five JSON files in the book's "knowledge"
// folder that tie the chapters' citations of the source (facts) to the
// project's files and symbols.
//
//   fact-map.json      FactMap       every fact of every chapter
//   symbol-index.json  SymbolIndex   the symbols of every indexed file
//   file-index.json    FileIndex     every indexed file, its lines and language
//   book-links.json    BookLinks     each cited symbol with its facts
//   meta.json          KnowledgeMeta when and from what the index was built
//
// The writers put keys in the declared order below and write an empty list as
// "[]"; the readers are strict (see common/json_record.h). Other parts of the
// application read the same files, so their layout must not change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_record.h"

namespace qv {

struct FactMapEntry {
  std::string id;  // "{chapterId}-fact-{n}"
  std::string chapterId;
  std::string chapterTitle;
  std::string filePath;
  uint32_t startLine = 0;
  uint32_t endLine = 0;
  std::optional<std::string> paragraphId;     // "{chapterId}#block-{k}"
  std::optional<std::string> contextSnippet;  // at most 200 characters

  bool operator==(const FactMapEntry&) const = default;
};

struct FactMap {
  std::vector<FactMapEntry> facts;
};

// Where a fact cites: the fields of a FactMapEntry that say so, for readers
// that need no more of the fact map.
struct FactSpan {
  std::string filePath;
  uint32_t startLine = 0;
  uint32_t endLine = 0;

  bool operator==(const FactSpan&) const = default;
};

struct FactSpans {
  std::vector<FactSpan> facts;

  bool operator==(const FactSpans&) const = default;
};

struct SymbolIndexEntry {
  std::string filePath;
  std::string name;
  std::string kind;
  uint32_t startLine = 0;
  uint32_t endLine = 0;

  bool operator==(const SymbolIndexEntry&) const = default;
};

struct SymbolIndex {
  std::vector<SymbolIndexEntry> symbols;
};

struct FileIndexEntry {
  std::string path;
  uint32_t lineCount = 0;
  std::string language;

  bool operator==(const FileIndexEntry&) const = default;
};

struct FileIndex {
  std::vector<FileIndexEntry> files;
};

struct BookLinkEntry {
  std::string filePath;
  std::string name;
  std::string kind;
  uint32_t startLine = 0;
  uint32_t endLine = 0;
  std::vector<std::string> chapterIds;  // sorted, distinct, never empty
  std::vector<std::string> factIds;     // sorted, never empty

  bool operator==(const BookLinkEntry&) const = default;
};

struct BookLinks {
  std::vector<BookLinkEntry> links;
};

// A link with the number of its facts in place of their ids, for readers
// that need no more of the links file.
struct BookLinkSpan {
  std::string filePath;
  std::string name;
  std::string kind;
  uint32_t startLine = 0;
  uint32_t endLine = 0;
  std::vector<std::string> chapterIds;
  uint32_t factCount = 0;

  bool operator==(const BookLinkSpan&) const = default;
};

struct BookLinkSpans {
  std::vector<BookLinkSpan> links;

  bool operator==(const BookLinkSpans&) const = default;
};

struct KnowledgeMeta {
  uint32_t version = 1;
  std::optional<std::string> sourceHash;  // written as null when absent
  std::string lastBuiltAt;
  uint32_t factCount = 0;
  uint32_t symbolCount = 0;
  uint32_t fileCount = 0;
};

// The reply of the rebuild and ensure commands; never stored.
struct KnowledgeBuildResult {
  uint32_t factCount = 0;
  uint32_t symbolCount = 0;
  uint32_t fileCount = 0;
  bool rebuilt = false;
};

// The path rule of the index: Unicode White_Space trimmed at both ends, every
// '\' turned into '/', every leading "./" removed; nothing else changes.
std::string normalize_knowledge_path(std::string_view path);

// The book's "knowledge" folder and the files in it.
std::filesystem::path knowledge_dir(const std::filesystem::path& book_dir);
inline constexpr const char* kFactMapFile = "fact-map.json";
inline constexpr const char* kSymbolIndexFile = "symbol-index.json";
inline constexpr const char* kFileIndexFile = "file-index.json";
inline constexpr const char* kBookLinksFile = "book-links.json";
inline constexpr const char* kKnowledgeMetaFile = "meta.json";

// Loaders: the file in the book's knowledge folder, read strictly. Missing or
// unreadable: "IO error: {}"; empty or blank: "File is empty: {}"; anything
// else wrong: "Failed to parse JSON file {}: {} (line {} col {})".
FactMap load_fact_map(const std::filesystem::path& book_dir);
SymbolIndex load_symbol_index(const std::filesystem::path& book_dir);
FileIndex read_file_index(const std::filesystem::path& book_dir);
BookLinks load_book_links(const std::filesystem::path& book_dir);
// The fact map as load_fact_map reads it (the same checks, the same
// failures), keeping only where each fact cites.
FactSpans load_fact_spans(const std::filesystem::path& book_dir);
// The links file as load_book_links reads it (the same checks, the same
// failures), keeping only the number of each link's facts.
BookLinkSpans load_book_link_spans(const std::filesystem::path& book_dir);
// The quick readers behind the two above, for a file's text as
// read_json_file_text gives it: what the strict reader reads of the file in
// the form the writers give it (any spacing, escapes, keys in any order,
// absent optional fields), else nothing, and the strict reader decides.
std::optional<FactSpans> scan_fact_spans(std::string_view text);
std::optional<BookLinkSpans> scan_book_link_spans(std::string_view text);

// The written text of each file (pretty JSON, keys in declared order).
// Throws AppError::Json for text that is not UTF-8.
std::string fact_map_text(const std::vector<FactMapEntry>& facts);
std::string symbol_index_text(const std::vector<SymbolIndexEntry>& symbols);
std::string file_index_text(const std::vector<FileIndexEntry>& files);
std::string book_links_text(const std::vector<BookLinkEntry>& links);
std::string knowledge_meta_text(const KnowledgeMeta& meta);

// Write one file through the atomic writer, creating its folder first.
void write_book_links(const std::filesystem::path& file, const std::vector<BookLinkEntry>& links);
void write_knowledge_meta(const std::filesystem::path& file, const KnowledgeMeta& meta);

// Records in replies: the same keys in the same order as in the files, an
// absent optional field left out.
nlohmann::ordered_json fact_entry_json(const FactMapEntry& fact);
nlohmann::ordered_json link_entry_json(const BookLinkEntry& link);
nlohmann::ordered_json build_result_json(const KnowledgeBuildResult& result);

template <>
struct JsonRecord<FactMapEntry> {
  static const std::vector<JsonField<FactMapEntry>>& fields();
};
template <>
struct JsonRecord<FactMap> {
  static const std::vector<JsonField<FactMap>>& fields();
};
template <>
struct JsonRecord<FactSpan> {
  static const std::vector<JsonField<FactSpan>>& fields();
};
template <>
struct JsonRecord<FactSpans> {
  static const std::vector<JsonField<FactSpans>>& fields();
};
template <>
struct JsonRecord<SymbolIndexEntry> {
  static const std::vector<JsonField<SymbolIndexEntry>>& fields();
};
template <>
struct JsonRecord<SymbolIndex> {
  static const std::vector<JsonField<SymbolIndex>>& fields();
};
template <>
struct JsonRecord<FileIndexEntry> {
  static const std::vector<JsonField<FileIndexEntry>>& fields();
};
template <>
struct JsonRecord<FileIndex> {
  static const std::vector<JsonField<FileIndex>>& fields();
};
template <>
struct JsonRecord<BookLinkEntry> {
  static const std::vector<JsonField<BookLinkEntry>>& fields();
};
template <>
struct JsonRecord<BookLinks> {
  static const std::vector<JsonField<BookLinks>>& fields();
};
template <>
struct JsonRecord<BookLinkSpan> {
  static const std::vector<JsonField<BookLinkSpan>>& fields();
};
template <>
struct JsonRecord<BookLinkSpans> {
  static const std::vector<JsonField<BookLinkSpans>>& fields();
};

}  // namespace qv
