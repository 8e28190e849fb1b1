/*
 * Answers a query by scanning each chosen source of a book for a lower-cased substring and turning
 * the matches into uniform items. The query is folded once into a matcher, the category picks the
 * sources, and each source function appends its hits to a list. Symbols, glossary, chapters and
 * facts are read under the book's read lock, with the facts on a second thread; the learning path
 * and explanations follow after the lock is released. The hits are then ranked by title, stably
 * sorted and cut to the limit, so the order in which sources are appended decides ties.
 */
#include "services/knowledge/search.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <future>
#include <numeric>

#include "common/app_error.h"
#include "common/text.h"
#include "services/knowledge/explain_store.h"
#include "services/knowledge/knowledge_files.h"
#include "services/knowledge/knowledge_lock.h"
#include "services/knowledge/loose_json.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

using Item = KnowledgeSearchItem;

// The ASCII letters of `text` lower-cased into `out` (as many bytes); true when
// every byte is ASCII, the only case in which the copy is the full mapping.
bool fold_ascii(std::string_view text, char* out) {
  // Shared by both loops: the vector loop advances it in steps of 16 and the scalar loop takes
  // over from there, or from zero without SSE2.
  size_t i = 0;
  unsigned char high = 0;
#ifdef __SSE2__
  // 'A'..'Z' shifted down by 'A' + 128 are the only bytes below -102 as signed.
  const __m128i shift = _mm_set1_epi8(static_cast<char>('A' + 128));
  // Traced: 'A' is 65, and 65 - 193 gives -128; 'Z' is 90 and gives -103; '[' is 91 and gives
  // -102, which is no longer below the bound. One signed comparison thus replaces a test of both
  // ends of the range.
  const __m128i below = _mm_set1_epi8(-128 + 26);
  const __m128i to_lower = _mm_set1_epi8(32);
  __m128i highs = _mm_setzero_si128();
  // Only whole blocks of 16 are handled, so neither the load nor the store passes the end of its
  // buffer. A text of 35 bytes takes two rounds and leaves 3 bytes to the scalar loop.
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(w, shift), below);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_add_epi8(w, _mm_and_si128(upper, to_lower)));
    // Collects the top bit of each byte, which is set only outside ASCII, so a single test after
    // the loop covers all the blocks.
    highs = _mm_or_si128(highs, w);
  }
  if (_mm_movemask_epi8(highs) != 0) high = 0x80;
#endif
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    high |= c;
    // A byte below 'A' gives a negative difference that becomes a huge unsigned value, so one
    // comparison rejects both sides of the range.
    out[i] = static_cast<char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 32 : 0));
  }
  return high < 0x80;
}

// Tests fields for the needle. Text that is all ASCII is folded byte by byte
// (what the full mapping gives for it) into a reused buffer; other text goes
// through the full mapping. One matcher serves one thread.
class Matcher {
 public:
  // The needle must already be lower-cased, because only the fields are folded here.
  explicit Matcher(std::string needle) : needle_(std::move(needle)) {}
  const std::string& needle() const { return needle_; }

  bool operator()(std::string_view field) const {
    // Sized to exactly this field, so nothing left from a longer earlier field can take part in
    // the search. The buffer is changed even in const calls, which is why two threads must not
    // share a matcher.
    folded_.resize(field.size());
    if (fold_ascii(field, folded_.data())) {
      return std::string_view(folded_).find(needle_) != std::string_view::npos;
    }
    // The ASCII copy is of no use once another byte turns up, so the field is folded again from
    // its original text.
    return unicode_lower(field).find(needle_) != std::string::npos;
  }

  bool any(const std::vector<std::string>& fields) const {
    return std::any_of(fields.begin(), fields.end(), [this](const auto& f) { return (*this)(f); });
  }

 private:
  std::string needle_;
  mutable std::string folded_;
};

// Turns a missing text into an empty one, which cannot match because the search stops early on an
// empty needle.
std::string text_of(const Json& object, const char* key) {
  return loose_json::text(object, key).value_or("");
}

// Prefers the links file, whose entries also name the chapters citing a symbol, and falls back to
// the symbol index when the links cannot be loaded. Loading completes before the first hit is
// added, so the two sources do not mix in one answer.
void search_symbols(const fs::path& book_dir, const Matcher& match, std::vector<Item>& out) {
  auto symbol_item = [](const std::string& file, const std::string& name, uint32_t start,
                        uint32_t end) {
    Item item;
    item.id = "sym-" + file + "-" + name;
    item.category = "symbol";
    item.title = name;
    item.subtitle = file + ":" + std::to_string(start);
    item.filePath = file;
    item.startLine = start;
    item.endLine = end;
    return item;
  };
  try {
    // Only what a hit shows is kept of each link; the file is checked as a
    // whole all the same.
    BookLinkSpans links = load_book_link_spans(book_dir);
    for (const auto& link : links.links) {
      if (!match(link.name) && !match(link.filePath)) continue;
      Item item = symbol_item(link.filePath, link.name, link.startLine, link.endLine);
      // A link of kind "class" with three chapters gets the badge "class (3章)".
      item.badge = link.kind + " (" + std::to_string(link.chapterIds.size()) + "章)";
      if (!link.chapterIds.empty()) item.chapterId = link.chapterIds.front();
      out.push_back(std::move(item));
    }
    // A links file that loads but holds no match also ends here; the fallback is for a failed
    // load, not for an empty result.
    return;
  } catch (const AppError&) {
  }
  // Hits from this source carry no chapter, and their badge is the bare kind.
  try {
    SymbolIndex index = load_symbol_index(book_dir);
    for (const auto& s : index.symbols) {
      if (!match(s.name) && !match(s.filePath)) continue;
      Item item = symbol_item(s.filePath, s.name, s.startLine, s.endLine);
      item.badge = s.kind;
      out.push_back(std::move(item));
    }
  } catch (const AppError&) {
  }
}

void search_glossary(const fs::path& book_dir, const Matcher& match, std::vector<Item>& out) {
  for (const Json& term : loose_json::array_in_file(book_dir / "glossary.json", "terms")) {
    std::string name = text_of(term, "term");
    std::string definition = text_of(term, "definition");
    std::vector<std::string> aliases = loose_json::texts(term, "aliases");
    if (!match(name) && !match(definition) && !match.any(aliases)) continue;
    // Used for display only: a needle found solely in the plain explanation does not make the term
    // a hit.
    std::string plain = loose_json::text(term, "plainExplanation").value_or(definition);
    Item item;
    item.id = "concept-" + name;
    item.category = "concept";
    item.title = name;
    // The cut counts code points, not bytes, so a multi-byte character is not split.
    item.subtitle = std::string(first_code_points(plain, 120));
    item.badge = "核心概念";
    item.chapterId = loose_json::text(term, "firstChapterId");
    item.snippet = std::move(definition);
    if (!aliases.empty()) item.concepts = std::move(aliases);
    out.push_back(std::move(item));
  }
}

// Matches on the bare title, the summary or any key file. The item's title gains the chapter
// number, so the ranking later sees "第3章 缓存" rather than "缓存"; chapterTitle keeps the bare form.
void search_chapters(const fs::path& book_dir, const Matcher& match, std::vector<Item>& out) {
  for (const Json& chapter : loose_json::array_in_file(book_dir / "outline.json", "chapters")) {
    std::string title = text_of(chapter, "title");
    std::string summary = text_of(chapter, "summary");
    std::vector<std::string> key_files = loose_json::texts(chapter, "keyFiles");
    if (!match(title) && !match(summary) && !match.any(key_files)) continue;
    std::string id = text_of(chapter, "id");
    Item item;
    item.id = "chapter-" + id;
    item.category = "chapter";
    item.title =
        "第" + std::to_string(loose_json::whole(chapter, "order").value_or(0)) + "章 " + title;
    if (!summary.empty()) item.subtitle = std::move(summary);
    item.badge = "章节";
    // This is the first key file listed, even when the match came from another one.
    if (!key_files.empty()) item.filePath = key_files.front();
    item.startLine = 1;
    item.endLine = 1;
    // The id and title are moved only here, after the item id and the numbered title have been
    // built from them.
    item.chapterId = std::move(id);
    item.chapterTitle = std::move(title);
    out.push_back(std::move(item));
  }
}

// Takes a map that is already loaded, so the caller can do both the loading and the scan on a
// separate thread. An empty map simply gives no hits.
void search_facts(const FactMap& map, const Matcher& match, std::vector<Item>& out) {
  for (const auto& fact : map.facts) {
    if (!match(fact.filePath) && !(fact.contextSnippet && match(*fact.contextSnippet)) &&
        !match(fact.chapterTitle)) {
      continue;
    }
    Item item;
    item.id = "fact-" + fact.id;
    item.category = "fact";
    item.title = fact.chapterTitle;
    item.subtitle =
        fact.filePath + ":L" + std::to_string(fact.startLine) + "-L" + std::to_string(fact.endLine);
    item.badge = "书中引用";
    item.filePath = fact.filePath;
    item.startLine = fact.startLine;
    item.endLine = fact.endLine;
    item.chapterId = fact.chapterId;
    item.chapterTitle = fact.chapterTitle;
    item.snippet = fact.contextSnippet;
    out.push_back(std::move(item));
  }
}

// A stored message (an object with a text "key"), as it stands.
std::optional<Json> message_of(const Json& object, const char* key) {
  // Checks the shape before handing the object on: a missing member, one that is not an object, or
  // one without a text "key" yields nothing, and the item then omits the message.
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return std::nullopt;
  auto text = it->find("key");
  if (text == it->end() || !text->is_string()) return std::nullopt;
  return *it;
}

void search_learning_path(const fs::path& book_dir, const Matcher& match, std::vector<Item>& out) {
  for (const Json& step :
       loose_json::array_in_file(book_dir / "project-map.json", "learningPath")) {
    std::string title = text_of(step, "title");
    // Kept optional, unlike the title, so that a step without a reason gets no subtitle instead of
    // an empty one.
    std::optional<std::string> reason = loose_json::text(step, "reason");
    std::vector<std::string> concepts = loose_json::texts(step, "keyConcepts");
    if (!match(title) && !(reason && match(*reason)) && !match.any(concepts)) continue;
    std::string id = text_of(step, "id");
    Item item;
    item.id = "step-" + id;
    item.category = "learningStep";
    item.title = std::move(title);
    item.subtitle = std::move(reason);
    item.badge = "学习路径 · " + loose_json::text(step, "kind").value_or("step");
    item.filePath = loose_json::text(step, "filePath");
    item.startLine = loose_json::whole(step, "startLine");
    item.endLine = loose_json::whole(step, "endLine");
    if (!concepts.empty()) item.concepts = std::move(concepts);
    item.stepId = std::move(id);
    item.titleMessage = message_of(step, "titleMessage");
    item.subtitleMessage = message_of(step, "reasonMessage");
    out.push_back(std::move(item));
  }
}

// These hits share the category "symbol" with the cited symbols and differ from them in id prefix
// and badge. A store that cannot be loaded adds nothing.
void search_explanations(const fs::path& book_dir, const Matcher& match, std::vector<Item>& out) {
  FourLayerExplainStore store;
  try {
    store = load_four_layer_explains(book_dir);
  } catch (const AppError&) {
    return;
  }
  // Not const, because a summary is moved out of the local store below.
  for (auto& r : store.explains) {
    if (!match(r.symbolName) && !match(r.responsibility) && !match(r.architectureContext) &&
        !match(r.filePath)) {
      continue;
    }
    Item item;
    item.id = "explain-" + r.id;
    item.category = "symbol";
    item.title = r.symbolName;
    // Shows the responsibility, or the architecture context when that is empty, cut to 90 code
    // points.
    item.subtitle = std::string(
        first_code_points(r.responsibility.empty() ? r.architectureContext : r.responsibility, 90));
    item.badge = "四层解读";
    item.filePath = r.filePath;
    item.startLine = r.snippetStartLine;
    item.endLine = r.snippetEndLine;
    item.snippet = r.summary ? std::move(*r.summary) : r.architectureContext;
    out.push_back(std::move(item));
  }
}

struct Sources {
  bool symbols = false, glossary = false, chapters = false, facts = false, learning = false,
       explanations = false;
};

// No category selects all six sources; an unknown one selects none. The first five are matched
// after trimming and lower-casing, the explanations against the raw text: " Symbol " searches only
// the cited symbols, "symbol" also the explanations, and "explain" the explanations alone. An
// empty category means the first five.
Sources choose_sources(const std::optional<std::string>& category) {
  Sources s;
  if (!category) return {true, true, true, true, true, true};
  const std::string folded = unicode_trim_lower(*category);
  if (folded.empty() || folded == "all") {
    s = {true, true, true, true, true, false};
  } else if (folded == "symbol") {
    s.symbols = true;
  } else if (folded == "concept") {
    s.glossary = true;
  } else if (folded == "chapter") {
    s.chapters = true;
  } else if (folded == "fact") {
    s.facts = true;
  } else if (folded == "learningstep" || folded == "learning") {
    s.learning = true;
  }
  // The saved explanations answer only to the category exactly as written.
  s.explanations = *category == "all" || *category == "symbol" || *category == "explain";
  return s;
}

}  // namespace

// The needle must come trimmed and lower-cased, as only the title is folded here.
SearchRank search_rank(std::string_view title, std::string_view needle) {
  std::string lowered = unicode_lower(title);
  SearchRank rank;
  rank.exact = lowered == needle;
  // A title shorter than the needle is compared whole and comes out unequal; position 0 is valid
  // even for an empty title, so this does not throw.
  rank.prefix = lowered.compare(0, needle.size(), needle) == 0;
  rank.length = title.size();
  return rank;
}

// For the needle "map", the title "Map" goes first as exact, then "MapView" as a prefix, then
// "Bitmap", although "Bitmap" is shorter than "MapView". Length decides only when both flags are
// equal.
bool compare_search_items(const SearchRank& a, const SearchRank& b) {
  if (a.exact != b.exact) return a.exact;
  if (a.prefix != b.prefix) return a.prefix;
  return a.length < b.length;
}

KnowledgeSearchResult search_unified_knowledge(const fs::path& book_dir, const std::string& query,
                                               const std::optional<std::string>& category) {
  KnowledgeSearchResult result;
  result.query = query;
  Matcher match(unicode_trim_lower(query));
  // An empty needle is a substring of every field and would return the whole book, so a blank
  // query ends here with a total of zero.
  if (match.needle().empty()) return result;

  const Sources sources = choose_sources(category);
  std::vector<Item> hits;
  // The symbol and fact hits come from one build of the index. The fact map,
  // the largest file, is read and searched on a thread of its own while the
  // other sources are searched here; its hits take their place in the order
  // of the sources.
  std::vector<Item> fact_hits;
  {
    auto lock = lock_knowledge_for_reading(book_dir);
    // Declared after the lock and therefore destroyed before it. If a search below throws, the
    // future from std::async waits for its thread first, so the fact map is not read after the
    // lock is gone.
    std::future<std::vector<Item>> fact_search;
    if (sources.facts) {
      // The thread gets a matcher of its own because of the reused buffer. The path can be
      // captured by reference, since the thread ends before this block does.
      fact_search = std::async(std::launch::async, [&book_dir, match = Matcher(match.needle())] {
        // Stays empty when the load fails, so the search below finds nothing and the other sources
        // still answer.
        FactMap facts;
        try {
          facts = load_fact_map(book_dir);
        } catch (const AppError&) {
        }
        std::vector<Item> found;
        search_facts(facts, match, found);
        return found;
      });
    }
    if (sources.symbols) search_symbols(book_dir, match, hits);
    if (sources.glossary) search_glossary(book_dir, match, hits);
    if (sources.chapters) search_chapters(book_dir, match, hits);
    // The future is valid only if the fact search was started; get also passes on any exception
    // other than the one caught there.
    if (fact_search.valid()) fact_hits = fact_search.get();
  }
  hits.insert(hits.end(), std::make_move_iterator(fact_hits.begin()),
              std::make_move_iterator(fact_hits.end()));
  if (sources.learning) search_learning_path(book_dir, match, hits);
  if (sources.explanations) search_explanations(book_dir, match, hits);

  // Each title is folded once here instead of in every comparison of the sort.
  std::vector<SearchRank> ranks;
  ranks.reserve(hits.size());
  for (const auto& hit : hits) ranks.push_back(search_rank(hit.title, match.needle()));
  // Sorting indices leaves the hits in place, so ranks[i] keeps describing hits[i] and no large
  // item is moved during the sort.
  std::vector<size_t> order(hits.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return compare_search_items(ranks[a], ranks[b]); });

  // Taken before the cut: 75 hits give a total of 75 and 60 items.
  result.total = hits.size();
  const size_t keep = std::min(order.size(), kSearchItemLimit);
  result.items.reserve(keep);
  // Each index occurs once in the order, so no hit is moved from twice.
  for (size_t i = 0; i < keep; ++i) result.items.push_back(std::move(hits[order[i]]));
  return result;
}

// Keys appear in the order they are set here. An optional field without a value is left out rather
// than written as null, while "items" is present even when there are no hits.
nlohmann::ordered_json search_result_json(const KnowledgeSearchResult& result) {
  nlohmann::ordered_json j;
  j["query"] = result.query;
  j["total"] = result.total;
  j["items"] = nlohmann::ordered_json::array();
  for (const auto& item : result.items) {
    nlohmann::ordered_json o;
    o["id"] = item.id;
    o["category"] = item.category;
    o["title"] = item.title;
    if (item.subtitle) o["subtitle"] = *item.subtitle;
    if (item.badge) o["badge"] = *item.badge;
    if (item.filePath) o["filePath"] = *item.filePath;
    if (item.startLine) o["startLine"] = *item.startLine;
    if (item.endLine) o["endLine"] = *item.endLine;
    if (item.chapterId) o["chapterId"] = *item.chapterId;
    if (item.chapterTitle) o["chapterTitle"] = *item.chapterTitle;
    if (item.snippet) o["snippet"] = *item.snippet;
    if (item.concepts) o["concepts"] = *item.concepts;
    if (item.stepId) o["stepId"] = *item.stepId;
    if (item.titleMessage) o["titleMessage"] = *item.titleMessage;
    if (item.subtitleMessage) o["subtitleMessage"] = *item.subtitleMessage;
    j["items"].push_back(std::move(o));
  }
  return j;
}

}  // namespace qv
