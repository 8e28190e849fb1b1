/*
 * Answers questions about a book from its index files, loading them anew on each call and
 * filtering in memory. A given file path is normalized first and then compared whole with the
 * stored ones. Loader failures reach the caller, except in the chapter query, which treats an
 * unreadable fact map as empty. Only the query that joins two index files takes the book's reading
 * lock.
 */
#include "services/knowledge/queries.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "services/knowledge/knowledge_lock.h"
#include "services/knowledge/loose_json.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The outline's "order" of a chapter, when it is a whole number that fits.
std::optional<uint32_t> outline_order(const Json& chapter) {
  auto order = loose_json::whole(chapter, "order");
  // 4294967295 is the largest order taken; 4294967296 gives nothing, where a plain cast would wrap
  // it to 0.
  if (order && *order <= 0xFFFFFFFFull) return static_cast<uint32_t>(*order);
  return std::nullopt;
}

}  // namespace

std::vector<FactMapEntry> query_facts_for_file(const fs::path& book_dir, std::string_view file_path,
                                               std::optional<uint32_t> line) {
  FactMap map = load_fact_map(book_dir);
  const std::string path = normalize_knowledge_path(file_path);
  std::vector<FactMapEntry> out;
  for (auto& fact : map.facts) {
    if (fact.filePath != path) continue;
    if (line && (*line < fact.startLine || *line > fact.endLine)) continue;
    out.push_back(std::move(fact));
  }
  return out;
}

std::vector<BookLinkEntry> query_facts_by_symbol(const fs::path& book_dir,
                                                 std::string_view symbol_name,
                                                 const std::optional<std::string>& file_path) {
  BookLinks links = load_book_links(book_dir);
  // A blank name becomes an empty needle, which is found in every name, so the path alone then
  // decides.
  const std::string needle = unicode_trim_lower(symbol_name);
  std::optional<std::string> path;
  if (file_path) path = normalize_knowledge_path(*file_path);
  std::vector<BookLinkEntry> out;
  for (auto& link : links.links) {
    if (path && link.filePath != *path) continue;
    if (unicode_lower(link.name).find(needle) == std::string::npos) continue;
    out.push_back(std::move(link));
  }
  return out;
}

std::vector<ChapterFileReference> query_chapters_by_file(const fs::path& book_dir,
                                                         std::string_view file_path) {
  const std::string path = normalize_knowledge_path(file_path);
  std::vector<FactMapEntry> facts;
  try {
    facts = load_fact_map(book_dir).facts;
  } catch (const AppError&) {
  }
  const Json chapters = loose_json::array_in_file(book_dir / "outline.json", "chapters");

  std::vector<ChapterFileReference> refs;
  std::set<std::string> seen;
  for (const auto& fact : facts) {
    // A chapter's first matching fact stands for all of its facts in this file.
    if (fact.filePath != path || seen.count(fact.chapterId)) continue;
    uint32_t order = 0;
    for (const Json& chapter : chapters) {
      // A chapter without a text id compares as nothing, which equals no string, so it is passed
      // over.
      if (loose_json::text(chapter, "id") != fact.chapterId) continue;
      order = outline_order(chapter).value_or(0);
      break;
    }
    seen.insert(fact.chapterId);
    refs.push_back({fact.chapterId, fact.chapterTitle, order, "fact"});
  }
  for (const Json& chapter : chapters) {
    const std::vector<std::string> keys = loose_json::texts(chapter, "keyFiles");
    bool listed = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return normalize_knowledge_path(key) == path;
    });
    if (!listed) continue;
    std::string id = loose_json::text(chapter, "id").value_or("");
    // Skips chapters already listed through a fact, so "fact" wins over "keyFile". Chapters
    // without an id share the empty one, and only the first of them gets in.
    if (!seen.insert(id).second) continue;
    refs.push_back({id, loose_json::text(chapter, "title").value_or("章节"),
                    outline_order(chapter).value_or(0), "keyFile"});
  }
  // Stable, so at equal order the references from facts stay ahead of those from key files.
  std::stable_sort(refs.begin(), refs.end(),
                   [](const auto& a, const auto& b) { return a.chapterOrder < b.chapterOrder; });
  return refs;
}

FileKnowledge query_file_knowledge(const fs::path& book_dir, std::string_view file_path) {
  FileKnowledge out;
  BookLinks links;
  {
    // Both files from the same build.
    auto lock = lock_knowledge_for_reading(book_dir);
    // Calling this under the lock is fine because it takes none itself; locking a shared_mutex
    // again on the same thread is undefined.
    out.facts = query_facts_for_file(book_dir, file_path, std::nullopt);
    links = load_book_links(book_dir);
  }
  const std::string path = normalize_knowledge_path(file_path);
  for (auto& link : links.links) {
    if (link.filePath == path) out.links.push_back(std::move(link));
  }
  // The set sorts by start, then end, and drops duplicates: facts at 10-20 and 5-8 with a link at
  // 10-20 give 5-8, 10-20. Overlapping ranges such as 10-20 and 15-30 are not merged.
  std::set<std::pair<uint32_t, uint32_t>> ranges;
  for (const auto& f : out.facts) ranges.emplace(f.startLine, f.endLine);
  for (const auto& l : out.links) ranges.emplace(l.startLine, l.endLine);
  for (const auto& [start, end] : ranges) out.referencedRanges.push_back({start, end});
  return out;
}

nlohmann::ordered_json chapter_reference_json(const ChapterFileReference& ref) {
  nlohmann::ordered_json j;
  j["chapterId"] = ref.chapterId;
  j["chapterTitle"] = ref.chapterTitle;
  j["chapterOrder"] = ref.chapterOrder;
  j["referenceKind"] = ref.referenceKind;
  return j;
}

nlohmann::ordered_json file_knowledge_json(const FileKnowledge& k) {
  nlohmann::ordered_json j;
  // Set up as an array first, so that an empty list appears as [] rather than null.
  j["facts"] = nlohmann::ordered_json::array();
  for (const auto& f : k.facts) j["facts"].push_back(fact_entry_json(f));
  j["links"] = nlohmann::ordered_json::array();
  for (const auto& l : k.links) j["links"].push_back(link_entry_json(l));
  j["referencedRanges"] = nlohmann::ordered_json::array();
  for (const auto& r : k.referencedRanges) {
    nlohmann::ordered_json range;
    range["startLine"] = r.startLine;
    range["endLine"] = r.endLine;
    j["referencedRanges"].push_back(std::move(range));
  }
  return j;
}

}  // namespace qv
