#include "services/knowledge/index_build.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/processors.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/knowledge/knowledge_lock.h"
#include "services/knowledge/loose_json.h"
#include "services/scanner/source_text.h"
#include "services/source_slice/fact_markers.h"
#include "services/source_slice/project_files.h"
#include "services/symbols/symbols.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "[FACT:";
constexpr size_t kSnippetScalars = 200;

// Runs fn(begin, end) over [0, n) cut into contiguous ranges of at least
// `grain` items, on one thread per usable processor, at most 8 (the calling
// one included). The first exception thrown is passed on once every range
// has ended.
template <class F>
void for_ranges(size_t n, size_t grain, F&& fn) {
  size_t threads = worker_thread_count(8);
  threads = std::clamp<size_t>(n / std::max<size_t>(grain, 1), 1, threads);
  std::exception_ptr error;
  std::mutex mu;
  auto run = [&](size_t t) {
    try {
      fn(n * t / threads, n * (t + 1) / threads);
    } catch (...) {
      std::lock_guard lock(mu);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run, t);
  run(0);
  for (auto& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
}

// Where a chapter's markers stand in its blocks, found in time linear in the
// chapter's length however many markers it holds.
//
// A block holds a marker where the tag "[FACT:" (any letter case) is followed
// by the rest of the marker's raw text exactly. That rest ends with the only
// "]" it holds, so every tag of a block can be read as the marker that runs
// to the first "]" after it: the tags before one "]" are looked up together,
// by a hash of their rests taken from that "]" backwards.
class MarkerPlaces {
 public:
  struct Group {
    std::string_view rest;    // the raw text after the tag
    size_t block = SIZE_MAX;  // the first block holding it
    std::vector<size_t> at;   // where it stands in that block (tag offsets)
  };

  explicit MarkerPlaces(const std::vector<FactMarker>& markers) {
    for (const FactMarker& marker : markers) {
      std::string_view rest = std::string_view(marker.raw).substr(kTag.size());
      auto [it, added] = by_rest_.try_emplace(rest, groups_.size());
      if (!added) continue;
      groups_.push_back({rest, SIZE_MAX, {}});
      uint64_t hash = 0;
      for (unsigned char c : rest) hash = add(mul(hash, base_), c);
      by_hash_.emplace(hash, it->second);
    }
  }

  // Notes the markers that block `k` holds.
  void scan(std::string_view block, size_t k) {
    std::vector<size_t> tags;
    for (size_t at = block.find('['); at != std::string_view::npos; at = block.find('[', at + 1)) {
      if (block.size() - at >= kTag.size() && ascii_iequals(block.substr(at, kTag.size()), kTag)) {
        tags.push_back(at);
      }
    }
    // The tags before one "]" lie after the one before it: each stretch of
    // the block is hashed once.
    size_t first = 0;
    while (first < tags.size()) {
      const size_t close = block.find(']', tags[first] + kTag.size());
      if (close == std::string_view::npos) return;
      size_t last = first;
      while (last + 1 < tags.size() && tags[last + 1] + kTag.size() <= close) ++last;
      uint64_t hash = 0;
      uint64_t power = 1;
      size_t pos = close + 1;
      for (size_t t = last + 1; t-- > first;) {
        const size_t begin = tags[t] + kTag.size();
        while (pos > begin) {
          --pos;
          hash = add(hash, mul(static_cast<unsigned char>(block[pos]), power));
          power = mul(power, base_);
        }
        note(block.substr(begin, close + 1 - begin), hash, tags[t], k);
      }
      first = last + 1;
    }
  }

  const Group& group_of(const FactMarker& marker) const {
    return groups_[by_rest_.at(std::string_view(marker.raw).substr(kTag.size()))];
  }

 private:
  // Arithmetic modulo the prime 2^61 - 1.
  static constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
  static uint64_t add(uint64_t a, uint64_t b) {
    uint64_t r = a + b;
    return r >= kPrime ? r - kPrime : r;
  }
  static uint64_t mul(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    uint64_t r = static_cast<uint64_t>(p & kPrime) + static_cast<uint64_t>(p >> 61);
    r = (r & kPrime) + (r >> 61);
    return r >= kPrime ? r - kPrime : r;
  }

  void note(std::string_view rest, uint64_t hash, size_t tag, size_t k) {
    auto [from, to] = by_hash_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
      Group& group = groups_[it->second];
      if (group.rest != rest) continue;
      if (group.block == SIZE_MAX) group.block = k;
      if (group.block == k) group.at.push_back(tag);
      return;
    }
  }

  uint64_t base_ = 257 + std::random_device{}() % (kPrime - 512);
  std::vector<Group> groups_;
  std::unordered_map<std::string_view, size_t> by_rest_;
  std::unordered_multimap<uint64_t, size_t> by_hash_;
};

// The start of the code point that ends at `end` (> 0).
size_t code_point_before(std::string_view text, size_t end) {
  size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The block without the marker standing at the offsets `own` (each `length`
// bytes long), trimmed of white space at both ends and cut to its first
// kSnippetScalars characters. Costs the characters it keeps and the white
// space and markers it trims, not the whole block.
std::string snippet_without(std::string_view block, const std::vector<size_t>& own, size_t length) {
  // Where the kept text ends: trailing white space and markers dropped.
  size_t end = block.size();
  for (size_t k = own.size();;) {
    if (k > 0 && own[k - 1] + length == end) {
      end = own[--k];
      continue;
    }
    if (end == 0) break;
    size_t start = code_point_before(block, end);
    size_t next = start;
    if (!is_unicode_white_space(next_code_point(block, next))) break;
    end = start;
  }
  // Where it begins, the same from the front; then the characters between.
  size_t pos = 0;
  size_t j = 0;
  for (;;) {
    if (j < own.size() && own[j] == pos) {
      pos += length;
      ++j;
      continue;
    }
    if (pos >= end) return {};
    size_t next = pos;
    if (!is_unicode_white_space(next_code_point(block, next))) break;
    pos = next;
  }
  std::string out;
  for (size_t kept = 0; pos < end && kept < kSnippetScalars;) {
    if (j < own.size() && own[j] == pos) {
      pos += length;
      ++j;
      continue;
    }
    size_t next = pos;
    next_code_point(block, next);
    out.append(block.substr(pos, next - pos));
    pos = next;
    ++kept;
  }
  return out;
}

// The `sourceHash` text of the book's meta.json, if it has one.
std::optional<std::string> read_book_source_hash(const fs::path& book_dir) {
  try {
    return loose_json::text(read_json_file(book_dir / "meta.json"), "sourceHash");
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// Adds the outline's key files (texts only, after the path rule) to the set.
// An outline that cannot be read adds nothing.
void add_key_files(const fs::path& book_dir, std::set<std::string>& files) {
  for (const Json& chapter : loose_json::array_in_file(book_dir / "outline.json", "chapters")) {
    for (const std::string& key : loose_json::texts(chapter, "keyFiles")) {
      files.insert(normalize_knowledge_path(key));
    }
  }
}

// The file entry and symbols of one path of the set.
// `project` is the opened project folder, or none when the project folder
// named (`has_root`) cannot be opened.
void index_file(bool has_root, const ContainedFolder* project, const std::string& path,
                FileIndexEntry& entry, std::vector<SymbolIndexEntry>& symbols) {
  entry.path = path;
  if (!has_root) {
    entry.language = "text";
    return;
  }
  entry.language = source_language_id(path);
  UniqueFd file = project ? open_project_file(*project, path) : UniqueFd();
  if (!file) return;
  std::string text;
  try {
    text = read_open_file(file.get(), path, kMaxOpenFileBytes);
    if (!is_valid_utf8(text)) text.clear();
  } catch (const AppError&) {
    // Unreadable, too large or not UTF-8: counted as an empty file.
  }
  entry.lineCount = index_line_count(text);
  for (auto& s : extract_symbols(text, path)) {
    symbols.push_back({path, std::move(s.name), std::move(s.kind), s.startLine, s.endLine});
  }
}

std::vector<BookLinkEntry> link_symbols(const std::vector<SymbolIndexEntry>& symbols,
                                        const std::vector<FactMapEntry>& facts) {
  std::map<std::string_view, std::vector<const FactMapEntry*>> facts_by_file;
  for (const auto& fact : facts) facts_by_file[fact.filePath].push_back(&fact);

  std::vector<BookLinkEntry> links;
  for (const auto& symbol : symbols) {
    auto cited = facts_by_file.find(symbol.filePath);
    if (cited == facts_by_file.end()) continue;
    std::vector<std::string> chapter_ids, fact_ids;
    for (const FactMapEntry* fact : cited->second) {
      if (fact->endLine < symbol.startLine || fact->startLine > symbol.endLine) continue;
      chapter_ids.push_back(fact->chapterId);
      fact_ids.push_back(fact->id);
    }
    if (fact_ids.empty()) continue;
    std::sort(chapter_ids.begin(), chapter_ids.end());
    chapter_ids.erase(std::unique(chapter_ids.begin(), chapter_ids.end()), chapter_ids.end());
    std::sort(fact_ids.begin(), fact_ids.end());
    links.push_back({symbol.filePath, symbol.name, symbol.kind, symbol.startLine, symbol.endLine,
                     std::move(chapter_ids), std::move(fact_ids)});
  }
  // The symbols are sorted by file and first line, so the links are too.
  return links;
}

}  // namespace

std::vector<std::string> chapter_blocks(std::string_view text) {
  std::vector<std::string> blocks;
  size_t start = 0;
  for (;;) {
    size_t cut = text.find("\n\n", start);
    std::string_view piece = trim_unicode(
        text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (!piece.empty()) blocks.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    start = cut + 2;
  }
  return blocks;
}

std::vector<FactMapEntry> chapter_facts(const std::string& chapter_id,
                                        const std::string& chapter_title,
                                        std::string_view content) {
  std::vector<FactMarker> markers = parse_fact_markers(content);
  std::vector<FactMapEntry> facts;
  if (markers.empty()) return facts;
  const std::vector<std::string> blocks = chapter_blocks(content);
  MarkerPlaces places(markers);
  for (size_t k = 0; k < blocks.size(); ++k) places.scan(blocks[k], k);
  // One paragraph and snippet per distinct marker, however often it is cited.
  std::unordered_map<const MarkerPlaces::Group*, std::pair<std::string, std::string>> found;
  facts.reserve(markers.size());
  for (size_t n = 0; n < markers.size(); ++n) {
    const FactMarker& marker = markers[n];
    FactMapEntry fact;
    fact.id = chapter_id + "-fact-" + std::to_string(n + 1);
    fact.chapterId = chapter_id;
    fact.chapterTitle = chapter_title;
    fact.filePath = normalize_knowledge_path(marker.path);
    fact.startLine = marker.startLine;
    fact.endLine = marker.endLine;
    const MarkerPlaces::Group& group = places.group_of(marker);
    if (group.block != SIZE_MAX) {
      auto [it, added] = found.try_emplace(&group);
      if (added) {
        it->second.first = chapter_id + "#block-" + std::to_string(group.block + 1);
        it->second.second = snippet_without(blocks[group.block], group.at, marker.raw.size());
      }
      fact.paragraphId = it->second.first;
      if (!it->second.second.empty()) fact.contextSnippet = it->second.second;
    }
    facts.push_back(std::move(fact));
  }
  return facts;
}

uint32_t index_line_count(std::string_view text) {
  uint32_t lines = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

KnowledgeBuildResult build_knowledge_index(const fs::path& book_dir,
                                           const std::optional<std::string>& source_path) {
  std::error_code ec;
  if (!fs::is_directory(book_dir, ec) || ec) {
    throw AppError::message("Book path not found: " + book_dir.string());
  }

  std::optional<std::string> source = source_path ? source_path : read_book_source_path(book_dir);
  const bool has_root = source && !trim_unicode(*source).empty();
  std::optional<ContainedFolder> project;
  if (has_root) {
    try {
      project.emplace(*source);
    } catch (const AppError&) {
      // A missing project folder: its files count as missing.
    }
  }

  std::vector<FactMapEntry> facts;
  {
    const std::vector<BookChapterEntry> chapters = read_book_chapters(book_dir);
    std::vector<std::vector<FactMapEntry>> per_chapter(chapters.size());
    for_ranges(chapters.size(), 8, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        per_chapter[i] = chapter_facts(chapters[i].id, chapters[i].title, chapters[i].content);
      }
    });
    for (auto& list : per_chapter) std::move(list.begin(), list.end(), std::back_inserter(facts));
  }

  // The set orders paths by their bytes, which is the order the file index
  // is written in.
  std::set<std::string> path_set;
  for (const auto& fact : facts) path_set.insert(fact.filePath);
  add_key_files(book_dir, path_set);
  const std::vector<std::string> paths(path_set.begin(), path_set.end());

  std::vector<FileIndexEntry> files(paths.size());
  std::vector<std::vector<SymbolIndexEntry>> per_file(paths.size());
  for_ranges(paths.size(), 16, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      index_file(has_root, project ? &*project : nullptr, paths[i], files[i], per_file[i]);
    }
  });
  std::vector<SymbolIndexEntry> symbols;
  for (auto& list : per_file) std::move(list.begin(), list.end(), std::back_inserter(symbols));
  // Files come in path order and the finder yields each file's symbols by
  // first line, so this sort rarely has anything to do.
  auto by_file_and_line = [](const SymbolIndexEntry& a, const SymbolIndexEntry& b) {
    if (a.filePath != b.filePath) return a.filePath < b.filePath;
    return a.startLine < b.startLine;
  };
  if (!std::is_sorted(symbols.begin(), symbols.end(), by_file_and_line)) {
    std::stable_sort(symbols.begin(), symbols.end(), by_file_and_line);
  }
  std::vector<BookLinkEntry> links = link_symbols(symbols, facts);

  KnowledgeMeta meta;
  meta.sourceHash = read_book_source_hash(book_dir);
  meta.lastBuiltAt = now_rfc3339();
  meta.factCount = static_cast<uint32_t>(facts.size());
  meta.symbolCount = static_cast<uint32_t>(symbols.size());
  meta.fileCount = static_cast<uint32_t>(files.size());

  const fs::path dir = knowledge_dir(book_dir);
  // Made in the book folder itself: a link standing there is refused.
  make_folder_at(open_folder(book_dir).get(), dir.filename().string());

  // The four large files are written out side by side; the meta comes last.
  AtomicFileSet set(dir);
  for_ranges(4, 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      switch (i) {
        case 0:
          set.stage(kFactMapFile, fact_map_text(facts));
          break;
        case 1:
          set.stage(kSymbolIndexFile, symbol_index_text(symbols));
          break;
        case 2:
          set.stage(kFileIndexFile, file_index_text(files));
          break;
        default:
          set.stage(kBookLinksFile, book_links_text(links));
          break;
      }
    }
  });
  set.stage(kKnowledgeMetaFile, knowledge_meta_text(meta));
  {
    auto lock = lock_knowledge_for_writing(book_dir);
    set.commit();
  }
  return {meta.factCount, meta.symbolCount, meta.fileCount, true};
}

}  // namespace qv
