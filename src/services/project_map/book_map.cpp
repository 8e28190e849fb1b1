#include "services/project_map/book_map.h"

#include <simdjson.h>

#include <algorithm>
#include <future>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/app_error.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/knowledge/knowledge_files.h"
#include "services/project_map/map_layers.h"
#include "services/project_map/map_store.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr size_t kCoreFocusChars = 120;
constexpr size_t kBookKeyFunctions = 30;

namespace dom = simdjson::dom;

// The book's files are read as generic values: a member of another JSON type
// than the one used counts as absent. A file is walked as simdjson parsed it,
// or, where simdjson refuses it, as the generic reader parsed it (which words
// the fault); the functions below serve both. Of a key given twice in one
// object the last member counts, as the generic reader keeps it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

std::optional<dom::element> member(dom::element object, const char* key) {
  std::optional<dom::element> found;
  dom::object fields;
  if (object.get(fields) != simdjson::SUCCESS) return found;
  for (dom::key_value_pair field : fields) {
    if (field.key == key) found = field.value;
  }
  return found;
}

std::optional<std::string_view> as_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get_ref<const std::string&>();
}

std::optional<std::string_view> as_text(dom::element value) {
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

const Json* as_array(const Json& value) {
  return value.is_array() ? &value : nullptr;
}

std::optional<dom::array> as_array(dom::element value) {
  dom::array list;
  if (value.get(list) != simdjson::SUCCESS) return std::nullopt;
  return list;
}

// A whole number written without a sign, fraction or exponent.
std::optional<uint64_t> as_unsigned(const Json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<uint64_t>();
}

std::optional<uint64_t> as_unsigned(dom::element value) {
  uint64_t n = 0;
  if (value.type() == dom::element_type::UINT64 && value.get(n) == simdjson::SUCCESS) return n;
  // simdjson keeps a whole number that fits as signed; "-0" (signed for the
  // generic reader) is zero, the order a chapter has without one.
  int64_t i = 0;
  if (value.type() == dom::element_type::INT64 && value.get(i) == simdjson::SUCCESS && i >= 0) {
    return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

template <class V>
std::optional<std::string_view> text_member(const V& object, const char* key) {
  if (auto m = member(object, key)) return as_text(*m);
  return std::nullopt;
}

template <class V>
std::string text_or(const V& object, const char* key, const char* fallback) {
  auto text = text_member(object, key);
  return text ? std::string(*text) : std::string(fallback);
}

template <class V>
auto array_member(const V& object, const char* key) -> decltype(as_array(object)) {
  if (auto m = member(object, key)) return as_array(*m);
  return {};
}

template <class V>
std::vector<std::string> text_elements(const V& object, const char* key) {
  std::vector<std::string> out;
  if (auto list = array_member(object, key)) {
    for (const auto& item : *list) {
      if (auto text = as_text(item)) out.emplace_back(*text);
    }
  }
  return out;
}

// Reads a JSON file of the book as read_json_file does (its errors, its
// faults) and hands its value to `use`.
template <class Use>
void with_book_file(dom::parser& parser, const fs::path& path, Use&& use) {
  std::string text = read_json_file_text(path);
  // simdjson passes over a byte-order mark and nests deeper than the generic
  // reader allows; such files are left to the generic reader.
  constexpr size_t kFastDepth = 64;
  dom::element document;
  if (static_cast<unsigned char>(text[0]) != 0xEF &&
      (parser.max_depth() == kFastDepth ||
       parser.allocate(text.size(), kFastDepth) == simdjson::SUCCESS) &&
      parser.parse(text).get(document) == simdjson::SUCCESS) {
    use(document);
    return;
  }
  Json value;
  try {
    value = parse_json_strict(text);
  } catch (const JsonParseError& e) {
    throw json_file_error(path, e);
  }
  use(std::as_const(value));
}

// The first `limit` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t limit) {
  size_t i = 0;
  for (size_t n = 0; n < limit && i < text.size(); ++n) next_code_point(text, i);
  return std::string(text.substr(0, i));
}

template <class V>
ProjectMapModule chapter_module(const V& chapter) {
  ProjectMapModule m;
  m.id = text_or(chapter, "id", "");
  if (auto title = text_member(chapter, "title")) {
    m.title = std::string(*title);
  } else {
    m.title = "章节";
    m.title_message = MapText{"mapHeuristics.bookMapChapter", std::nullopt};
  }
  m.summary = text_or(chapter, "summary", "");
  std::string_view focus = trim_unicode(m.summary);
  if (focus.empty()) {
    m.core_focus = "本章核心模块与关键源码文件";
    m.core_focus_message = MapText{"mapHeuristics.chapterFocus", std::nullopt};
  } else {
    m.core_focus = first_chars(focus, kCoreFocusChars);
  }
  m.key_files = text_elements(chapter, "keyFiles");
  m.depends_on = text_elements(chapter, "dependsOn");
  if (auto order = member(chapter, "order")) {
    if (auto n = as_unsigned(*order)) m.order = static_cast<uint32_t>(*n);  // its low 32 bits
  }
  return m;
}

// The steps that stand for the front matter and appendices of a book.
std::optional<ProjectMapLearningStep> special_step(std::string_view id) {
  static const struct {
    const char* id;
    const char* title;
    const char* reason;
  } kSpecial[] = {
      {"preface", "前言", "了解本书目标与生成声明。"},
      {"prerequisites", "阅读前必读", "补齐阅读本书所需的前置背景。"},
      {"glossary", "术语表", "回顾全书关键概念定义。"},
      {"about", "关于原项目", "回到原项目背景与仓库信息。"},
  };
  for (const auto& s : kSpecial) {
    if (id != s.id) continue;
    ProjectMapLearningStep step = new_learning_step(s.id, s.title, s.id, s.reason);
    const std::string key = std::string("mapHeuristics.") + s.id;
    step.title_message = MapText{key + "Title", std::nullopt};
    step.reason_message = MapText{key + "Reason", std::nullopt};
    return step;
  }
  return std::nullopt;
}

using TitleTable = std::unordered_map<std::string, std::string>;

// A reason that names chapters: by title where the outline has one, else by id.
MapText chapters_message(const char* key, const std::vector<std::string>& ids,
                         const TitleTable& titles) {
  std::vector<std::string> named;
  for (const std::string& id : ids) {
    auto title = titles.find(id);
    named.push_back(title != titles.end() ? title->second : id);
  }
  return MapText{key, std::move(named)};
}

const MapText kChapterFirst{"mapHeuristics.chapterFirst", std::nullopt};

template <class V>
std::vector<ProjectMapLearningStep> reading_path_steps(const V& outline,
                                                       const std::vector<ProjectMapModule>& modules,
                                                       const TitleTable& titles) {
  std::vector<ProjectMapLearningStep> steps;
  auto path = array_member(outline, "readingPath");
  if (!path) return steps;
  std::unordered_map<std::string, const ProjectMapModule*> first_module;
  for (const ProjectMapModule& m : modules) first_module.emplace(m.id, &m);
  for (const auto& item : *path) {
    auto text = as_text(item);
    if (!text) continue;
    const std::string id(*text);
    if (auto special = special_step(id)) {
      steps.push_back(std::move(*special));
      continue;
    }
    auto title = titles.find(id);
    std::optional<std::string> reason;
    std::optional<MapText> message;
    std::optional<MapText> title_message;
    if (auto m = first_module.find(id); m != first_module.end()) {
      if (title != titles.end() && title->second == m->second->title) {
        title_message = m->second->title_message;
      }
      const auto& depends_on = m->second->depends_on;
      if (depends_on.empty()) {
        reason = "基础模块，建议优先阅读。";
        message = kChapterFirst;
      } else {
        reason = "建议在 " + join_texts(depends_on, "、") + " 之后阅读。";
        message = chapters_message("mapHeuristics.readAfter", depends_on, titles);
      }
    }
    steps.push_back(new_learning_step(id, title != titles.end() ? title->second : id, "chapter",
                                      std::move(reason)));
    steps.back().title_message = std::move(title_message);
    steps.back().reason_message = std::move(message);
  }
  return steps;
}

// Without a reading path: the front matter, the chapters in passes that admit
// a chapter once every chapter it depends on has been placed, then the
// appendices. Chapters caught in a cycle or waiting for a chapter that does
// not exist follow in outline order.
std::vector<ProjectMapLearningStep> fallback_steps(const std::vector<ProjectMapModule>& modules,
                                                   const TitleTable& titles) {
  std::vector<ProjectMapLearningStep> steps;
  steps.push_back(*special_step("preface"));
  steps.push_back(*special_step("prerequisites"));

  // Of modules sharing an id only the last takes part, at its own place.
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < modules.size(); ++i) last[modules[i].id] = i;
  std::vector<const ProjectMapModule*> pending;
  for (size_t i = 0; i < modules.size(); ++i) {
    if (last[modules[i].id] == i) pending.push_back(&modules[i]);
  }

  std::unordered_set<std::string> placed;
  auto emit = [&](const ProjectMapModule& m, std::string reason, MapText message) {
    placed.insert(m.id);
    steps.push_back(new_learning_step(m.id, m.title, "chapter", std::move(reason)));
    steps.back().title_message = m.title_message;
    steps.back().reason_message = std::move(message);
  };
  while (!pending.empty()) {
    std::vector<const ProjectMapModule*> waiting;
    for (const ProjectMapModule* m : pending) {
      const bool ready = std::all_of(m->depends_on.begin(), m->depends_on.end(),
                                     [&](const std::string& id) { return placed.contains(id); });
      if (!ready) {
        waiting.push_back(m);
      } else if (m->depends_on.empty()) {
        emit(*m, "基础模块，建议优先阅读。", kChapterFirst);
      } else {
        emit(*m, "依赖 " + join_texts(m->depends_on, "、") + " 后再读本章，便于理解上下文。",
             chapters_message("mapHeuristics.chapterAfter", m->depends_on, titles));
      }
    }
    if (waiting.size() == pending.size()) {
      for (const ProjectMapModule* m : waiting) {
        emit(*m, "按大纲顺序继续阅读。", MapText{"mapHeuristics.chapterInOrder", std::nullopt});
      }
      break;
    }
    pending = std::move(waiting);
  }

  steps.push_back(*special_step("glossary"));
  steps.push_back(*special_step("about"));
  return steps;
}

template <class V>
std::vector<ConceptDistributionEntry> glossary_concepts(const V& glossary,
                                                        const TitleTable& titles) {
  std::vector<ConceptDistributionEntry> concepts;
  if (auto terms = array_member(glossary, "terms")) {
    for (const auto& term : *terms) {
      auto text = text_member(term, "term");
      if (!text) continue;
      std::string chapter_id = text_or(term, "firstChapterId", "");
      auto title = titles.find(chapter_id);
      if (title != titles.end()) {
        concepts.push_back({std::string(*text), chapter_id, title->second, std::nullopt});
      } else {
        concepts.push_back({std::string(*text), chapter_id, "未关联章节",
                            MapText{"mapHeuristics.bookMapUnlinkedChapter", std::nullopt}});
      }
    }
  }
  std::stable_sort(concepts.begin(), concepts.end(),
                   [](const auto& a, const auto& b) { return a.term < b.term; });
  return concepts;
}

// A knowledge file of the book, or nothing when it cannot be read.
template <class Load>
auto optional_knowledge(Load load, const fs::path& book_dir)
    -> std::optional<decltype(load(book_dir))> {
  try {
    return load(book_dir);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// The order of key functions: the most cited first, then by path and line.
bool cited_before(uint32_t a_count, const std::string& a_path, uint32_t a_line, uint32_t b_count,
                  const std::string& b_path, uint32_t b_line) {
  if (a_count != b_count) return a_count > b_count;
  if (a_path != b_path) return a_path < b_path;
  return a_line < b_line;
}

// Key functions of the chapters' key files: the book's links (their facts
// counted through a per-file index of the links), else the symbol index;
// the most cited first, then by path and line, at most thirty.
std::vector<KeyFunctionEntry> book_key_functions(const fs::path& book_dir,
                                                 const std::vector<ProjectMapModule>& modules) {
  std::unordered_set<std::string> key_files;
  for (const ProjectMapModule& m : modules) {
    for (std::string file : m.key_files) {
      std::replace(file.begin(), file.end(), '\\', '/');
      key_files.insert(std::move(file));
    }
  }
  std::vector<KeyFunctionEntry> functions;
  if (key_files.empty()) return functions;

  // The facts matter only beside the links, and the symbols only without
  // them; neither is read when it cannot change the result.
  const auto links = optional_knowledge(load_book_link_spans, book_dir);
  const auto facts =
      links && !links->links.empty() ? optional_knowledge(load_fact_spans, book_dir) : std::nullopt;

  if (links) {
    // Links of one file with the same name share one counter.
    const std::vector<BookLinkSpan>& all = links->links;
    std::vector<uint32_t> counter_of(all.size());
    std::vector<uint32_t> counts;
    std::vector<bool> counted;
    {
      std::unordered_map<std::string_view, std::unordered_map<std::string_view, uint32_t>> ids;
      for (size_t i = 0; i < all.size(); ++i) {
        auto [it, added] =
            ids[all[i].filePath].try_emplace(all[i].name, static_cast<uint32_t>(counts.size()));
        if (added) counts.push_back(0);
        counter_of[i] = it->second;
      }
      counted.assign(counts.size(), false);
    }
    if (facts) {
      // Only the links of key files count facts.
      std::unordered_map<std::string_view, std::vector<size_t>> links_of_file;
      for (size_t i = 0; i < all.size(); ++i) {
        if (key_files.contains(all[i].filePath)) links_of_file[all[i].filePath].push_back(i);
      }
      for (const FactSpan& fact : facts->facts) {
        auto file = links_of_file.find(fact.filePath);
        if (file == links_of_file.end()) continue;
        for (size_t i : file->second) {
          const BookLinkSpan& link = all[i];
          if (link.startLine <= fact.endLine && fact.startLine <= link.endLine) {
            ++counts[counter_of[i]];
            counted[counter_of[i]] = true;
          }
        }
      }
    }
    // Ranked by reference; only the thirty kept are copied.
    struct Ranked {
      const BookLinkSpan* link;
      uint32_t fact_count;
    };
    std::vector<Ranked> ranked;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!key_files.contains(all[i].filePath)) continue;
      const uint32_t c = counter_of[i];
      ranked.push_back({&all[i], counted[c] ? counts[c] : all[i].factCount});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      return cited_before(a.fact_count, a.link->filePath, a.link->startLine, b.fact_count,
                          b.link->filePath, b.link->startLine);
    });
    if (ranked.size() > kBookKeyFunctions) ranked.resize(kBookKeyFunctions);
    for (const Ranked& r : ranked) {
      const BookLinkSpan& link = *r.link;
      functions.push_back({link.name, link.kind, link.filePath, link.startLine, link.endLine,
                           link.chapterIds, r.fact_count, std::nullopt});
    }
    return functions;
  }
  if (auto symbols = optional_knowledge(load_symbol_index, book_dir)) {
    for (const SymbolIndexEntry& symbol : symbols->symbols) {
      if (!key_files.contains(symbol.filePath)) continue;
      functions.push_back({symbol.name,
                           symbol.kind,
                           symbol.filePath,
                           symbol.startLine,
                           symbol.endLine,
                           {},
                           0,
                           std::nullopt});
    }
  }
  std::stable_sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) {
    return cited_before(a.fact_count, a.file_path, a.start_line, b.fact_count, b.file_path,
                        b.start_line);
  });
  if (functions.size() > kBookKeyFunctions) functions.resize(kBookKeyFunctions);
  return functions;
}

}  // namespace

ProjectMap book_project_map(const fs::path& book_dir, std::string built_at) {
  ProjectMap map;
  map.version = 1;
  map.built_at = std::move(built_at);
  map.map_source = "book-heuristic";
  // One parser for the three files, each walked before the next is parsed.
  dom::parser parser;
  with_book_file(parser, book_dir / "meta.json", [&](const auto& meta) {
    if (auto name = text_member(meta, "projectName")) {
      map.overview.project_name = std::string(*name);
    } else {
      map.overview.project_name = "项目";
      map.overview.project_name_message = MapText{"mapHeuristics.bookMapProject", std::nullopt};
    }
    map.overview.tech_stack = text_elements(meta, "techStack");
  });
  TitleTable titles;
  with_book_file(parser, book_dir / "outline.json", [&](const auto& outline) {
    if (auto title = text_member(outline, "bookTitle")) {
      map.overview.book_title = std::string(*title);
    } else {
      map.overview.book_title = "未命名书籍";
      map.overview.book_title_message = MapText{"mapHeuristics.bookMapUntitledBook", std::nullopt};
    }
    map.overview.summary = text_or(outline, "summary", "");
    if (auto chapters = array_member(outline, "chapters")) {
      for (const auto& chapter : *chapters) {
        ProjectMapModule m = chapter_module(chapter);
        titles[m.id] = m.title;
        map.modules.push_back(std::move(m));
      }
    }
    std::stable_sort(map.modules.begin(), map.modules.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
    map.learning_path = reading_path_steps(outline, map.modules, titles);
  });
  if (map.learning_path.empty()) map.learning_path = fallback_steps(map.modules, titles);
  with_book_file(parser, book_dir / "glossary.json", [&](const auto& glossary) {
    map.concept_distribution = glossary_concepts(glossary, titles);
  });
  map.key_functions = book_key_functions(book_dir, map.modules);
  finish_heuristic_map(map);
  return map;
}

ProjectMap build_book_project_map(std::string_view book_path) {
  const fs::path book_dir = resolve_book_dir(book_path);
  ProjectMap map = book_project_map(book_dir, now_rfc3339());
  const std::string text = project_map_to_pretty_text(map);
  // The book's own copy is what this build is for; the project's copy is a
  // convenience whose failure is ignored. Both writes wait mostly on the
  // disk, so the project's copy is written beside the book's.
  std::future<void> project_copy;
  if (auto source_path = read_book_source_path(book_dir)) {
    project_copy = std::async(std::launch::async, [&text, source = std::move(*source_path)] {
      try {
        write_built_project_map_text(project_map_path(source), text);
      } catch (const AppError&) {
      }
    });
  }
  write_built_project_map_text(book_dir / kProjectMapFile, text);
  if (project_copy.valid()) project_copy.get();
  return map;
}

ProjectMap load_book_project_map(std::string_view book_path) {
  const fs::path book_dir = resolve_book_dir(book_path);
  if (auto stored = read_stored_project_map(book_dir / kProjectMapFile)) return std::move(*stored);
  return build_book_project_map(book_path);
}

}  // namespace qv
