// Read-only questions about one source file or one symbol, answered from a
// book's knowledge index: the facts that cite a file (or one of its lines),
// the cited symbols with a given name, the chapters that refer to a file, and
// everything the book knows about a file at once. Each call reads the files
// anew and keeps nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/knowledge/knowledge_files.h"

namespace qv {

struct ChapterFileReference {
  std::string chapterId;
  std::string chapterTitle;
  uint32_t chapterOrder = 0;
  std::string referenceKind;  // "fact" or "keyFile"

  bool operator==(const ChapterFileReference&) const = default;
};

struct ReferencedRange {
  uint32_t startLine = 0;
  uint32_t endLine = 0;

  bool operator==(const ReferencedRange&) const = default;
};

struct FileKnowledge {
  std::vector<FactMapEntry> facts;
  std::vector<BookLinkEntry> links;
  std::vector<ReferencedRange> referencedRanges;
};

// The facts citing `file_path` (after the path rule), in fact-map order; with
// a line, only those whose range holds it. Fails with the fact map's error.
std::vector<FactMapEntry> query_facts_for_file(const std::filesystem::path& book_dir,
                                               std::string_view file_path,
                                               std::optional<uint32_t> line);

// The links whose lower-cased name contains `symbol_name` trimmed and
// lower-cased (full Unicode mapping), of one file when `file_path` is given.
// Fails with the links file's error.
std::vector<BookLinkEntry> query_facts_by_symbol(const std::filesystem::path& book_dir,
                                                 std::string_view symbol_name,
                                                 const std::optional<std::string>& file_path);

// The chapters that cite the file in a fact (first) or list it as a key file,
// each once, by outline order; chapters of equal order keep the order in which
// they were found. Never fails: an unreadable fact map or outline contributes
// nothing.
std::vector<ChapterFileReference> query_chapters_by_file(const std::filesystem::path& book_dir,
                                                         std::string_view file_path);

// Facts, links and the distinct line ranges they cover (by first line, then
// last line). Fails with the fact map's or the links file's error.
FileKnowledge query_file_knowledge(const std::filesystem::path& book_dir,
                                   std::string_view file_path);

nlohmann::ordered_json chapter_reference_json(const ChapterFileReference& ref);
nlohmann::ordered_json file_knowledge_json(const FileKnowledge& knowledge);

}  // namespace qv
