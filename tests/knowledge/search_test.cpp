// The unified search over the six sources of a book, through its command.
#include <gtest/gtest.h>

#include <set>

#include "knowledge/knowledge_fixture.h"
#include "services/knowledge/explain_store.h"
#include "services/knowledge/knowledge_files.h"
#include "services/knowledge/search.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Fixture for the tests below. SetUp writes one small book whose files feed all six sources, and a
// test then overwrites or removes single files before it searches. Changing a record here changes
// the expected texts of the first test.
class UnifiedSearch : public test::KnowledgeBook {
 protected:
  // Every source holds exactly one record that the query "parse" finds.
  void SetUp() override {
    // parse_args is linked to two chapters, which gives the badge "function (2章)"; the hit's
    // chapterId is the first of them, c1. The record for run holds no "parse" and must stay out.
    book_file("knowledge/book-links.json",
              book_links_text({{"src/cli.rs",
                                "parse_args",
                                "function",
                                4,
                                9,
                                {"c1", "c2"},
                                {"c1-fact-1", "c2-fact-1"}},
                               {"src/other.rs", "run", "function", 1, 2, {"c1"}, {"c1-fact-2"}}}));
    // The same symbol without chapter links. It matters once book-links.json is gone, as the
    // fallback test shows.
    book_file("knowledge/symbol-index.json",
              symbol_index_text({{"src/cli.rs", "parse_args", "function", 4, 9}}));
    // The title "Reading input" lacks the query, so the first fact is found by its path
    // src/parser.rs. The second has no "parse" in its title, path or text.
    book_file("knowledge/fact-map.json",
              fact_map_text({{"c1-fact-1", "c1", "Reading input", "src/parser.rs", 3, 7,
                              std::nullopt, std::nullopt},
                             {"c1-fact-2", "c1", "Reading input", "src/x.rs", 1, 1, "c1#block-1",
                              "no match here"}}));
    // Ten characters more than the 120 that the hit's subtitle keeps, so the cut shows.
    std::string plain(130, 'p');
    // Tokenizer matches through its definition. The number among the aliases and the bare string
    // among the terms are malformed on purpose: they are skipped, and the rest of the file still
    // counts.
    book_file("glossary.json", R"({"terms": [
      {"term": "Tokenizer", "definition": "Splits text before we parse it.",
       "plainExplanation": ")" + plain +
                                   R"(", "firstChapterId": "c1", "aliases": ["lexer", 3]},
      {"term": "Other", "definition": "nothing", "aliases": []},
      "not a term"]})");
    book_file("outline.json", R"({"chapters": [
      {"id": "c1", "title": "Input", "summary": "", "keyFiles": ["src/parse.rs", "src/b.rs"]},
      {"id": "c2", "order": 2, "title": "Output"}]})");
    // Two steps match, one by its reason and one by a key concept. The first has an empty id,
    // giving the hit id "step-", and an endLine of -1, which the hit leaves out. Of the four
    // message members just the last is well formed, with a text key, and comes back as
    // subtitleMessage.
    book_file("project-map.json", R"({"learningPath": [
      {"id": "", "title": "Step one", "reason": "Learn to PARSE first", "startLine": 3,
       "endLine": -1, "keyConcepts": ["tokens"], "titleMessage": {"titles": []},
       "reasonMessage": "mapHeuristics.chapterFirst"},
      {"id": "c2", "title": "Output", "reason": "依赖 c1 后再读本章，便于理解上下文。",
       "keyConcepts": ["parse"], "titleMessage": {"key": 3},
       "reasonMessage": {"key": "mapHeuristics.chapterAfter", "titles": ["Input"]}}]})");
    // With responsibility empty, both the snippet and the subtitle come from architectureContext.
    // Its 100 characters show the difference: the snippet keeps them whole, the subtitle stops at
    // 90.
    Json explains = {{"explains",
                      {{{"id", "e1"},
                        {"projectId", "p"},
                        {"symbolName", "Parser::next"},
                        {"filePath", "src/parser.rs"},
                        {"architectureContext", std::string(100, 'a')},
                        {"responsibility", ""},
                        {"codeDeepDive", "d"},
                        {"designRationale", "r"},
                        {"snippetStartLine", 10},
                        {"updatedAt", "t"}}}}};
    book_file("knowledge/four-layer-explains.json", explains.dump());
  }

  // A null category leaves the argument out of the call, while an empty string is sent as it is.
  // The two choose different sources, so the helper must keep them apart.
  Json search(const std::string& query, const Json& category = Json()) {
    Json args = {{"query", query}};
    if (!category.is_null() || category.is_string()) args["category"] = category;
    return ok("search_unified_knowledge_command", args);
  }
  // The id prefixes of the hits ("sym", "concept", ...), as a set.
  std::set<std::string> sources(const Json& result) {
    std::set<std::string> out;
    for (const auto& item : result["items"]) {
      std::string id = item["id"];
      // The prefix ends at the first dash: "sym-src/cli.rs-parse_args" gives "sym". Later dashes
      // in paths or names don't matter.
      out.insert(id.substr(0, id.find('-')));
    }
    return out;
  }
};

TEST_F(UnifiedSearch, EachSourceGivesItsOwnHitShape) {
  // The capital P checks two things: matching ignores case, and the reply repeats the query as it
  // was typed.
  Json result = search("Parse");
  EXPECT_EQ(result["query"], "Parse");
  // One hit from each source, plus a second one from the learning path.
  EXPECT_EQ(result["total"], 7);
  // Keyed by id, so this comparison doesn't depend on rank. The compact text lists members
  // alphabetically, and members without a value are absent rather than null.
  std::map<std::string, std::string> by_id;
  for (const auto& item : result["items"]) by_id[item["id"]] = to_compact_json(item);
  // The raw strings need the delimiter j because a badge such as "function (2章)" contains a
  // parenthesis followed by a quote, which would end a plain raw string.
  const std::map<std::string, std::string> expected{
      {"sym-src/cli.rs-parse_args",
       R"j({"badge":"function (2章)","category":"symbol","chapterId":"c1","endLine":9,)j"
       R"j("filePath":"src/cli.rs","id":"sym-src/cli.rs-parse_args","startLine":4,)j"
       R"j("subtitle":"src/cli.rs:4","title":"parse_args"})j"},
      {"concept-Tokenizer",
       R"j({"badge":"核心概念","category":"concept","chapterId":"c1","concepts":["lexer"],)j"
       R"j("id":"concept-Tokenizer","snippet":"Splits text before we parse it.","subtitle":")j" +
           std::string(120, 'p') + R"j(","title":"Tokenizer"})j"},
      {"chapter-c1",
       R"j({"badge":"章节","category":"chapter","chapterId":"c1","chapterTitle":"Input",)j"
       R"j("endLine":1,"filePath":"src/parse.rs","id":"chapter-c1","startLine":1,"title":"第0章 Input"})j"},
      {"fact-c1-fact-1",
       R"j({"badge":"书中引用","category":"fact","chapterId":"c1","chapterTitle":"Reading input",)j"
       R"j("endLine":7,"filePath":"src/parser.rs","id":"fact-c1-fact-1","startLine":3,)j"
       R"j("subtitle":"src/parser.rs:L3-L7","title":"Reading input"})j"},
      {"step-",
       R"j({"badge":"学习路径 · step","category":"learningStep","concepts":["tokens"],"id":"step-",)j"
       R"j("startLine":3,"stepId":"","subtitle":"Learn to PARSE first","title":"Step one"})j"},
      // A reason the map keeps as a message key goes with the hit; a malformed one does not.
      {"step-c2",
       R"j({"badge":"学习路径 · step","category":"learningStep","concepts":["parse"],"id":"step-c2",)j"
       R"j("stepId":"c2","subtitle":"依赖 c1 后再读本章，便于理解上下文。",)j"
       R"j("subtitleMessage":{"key":"mapHeuristics.chapterAfter","titles":["Input"]},"title":"Output"})j"},
      {"explain-e1",
       R"j({"badge":"四层解读","category":"symbol","filePath":"src/parser.rs","id":"explain-e1",)j"
       R"j("snippet":")j" +
           std::string(100, 'a') + R"j(","startLine":10,"subtitle":")j" + std::string(90, 'a') +
           R"j(","title":"Parser::next"})j"},
  };
  EXPECT_EQ(by_id, expected);
  // The reply keeps the declared member order.
  EXPECT_EQ(search_result_json(search_unified_knowledge(book_, "parse_args", "Symbol")).dump(),
            R"j({"query":"parse_args","total":1,"items":[{"id":"sym-src/cli.rs-parse_args",)j"
            R"j("category":"symbol","title":"parse_args","subtitle":"src/cli.rs:4",)j"
            R"j("badge":"function (2章)","filePath":"src/cli.rs","startLine":4,"endLine":9,)j"
            R"j("chapterId":"c1"}]})j");
}

// Explains follow the exact spelling of the category: "all", "symbol" and "explain" include them,
// " ALL ", "Symbol" and "Explain" do not. The other five sources accept the word trimmed and in
// either case. An unknown word gives no hits, not an error.
TEST_F(UnifiedSearch, TheCategoryChoosesTheSources) {
  using S = std::set<std::string>;
  const S all{"sym", "concept", "chapter", "fact", "step", "explain"};
  const S five{"sym", "concept", "chapter", "fact", "step"};
  // The first value is Json so that null, meaning no category at all, can stand in the same table
  // as the strings.
  const std::pair<Json, S> cases[] = {
      {Json(), all},
      {"", five},
      {"all", all},
      {" ALL ", five},
      {"symbol", {"sym", "explain"}},
      {"Symbol", {"sym"}},
      {"concept", {"concept"}},
      {"chapter", {"chapter"}},
      {" Fact\n", {"fact"}},
      {"learningStep", {"step"}},
      {"learning", {"step"}},
      {" LEARNINGSTEP ", {"step"}},
      {"explain", {"explain"}},
      {"Explain", {}},
      {"glossary", {}},
  };
  for (const auto& [category, expected] : cases) {
    EXPECT_EQ(sources(search("parse", category)), expected) << category;
  }
}

TEST_F(UnifiedSearch, SymbolsFallBackToTheSymbolIndex) {
  // Without the links file the symbol index answers. It knows no chapters, so the badge loses its
  // count and the hit has no chapterId.
  fs::remove(book_ / "knowledge" / "book-links.json");
  // Two hits come back here, both starting with the query. The symbol is first because parse_args
  // is shorter than Parser::next.
  Json item = search("parse", "symbol")["items"][0];
  EXPECT_EQ(item["badge"], "function");
  EXPECT_FALSE(item.contains("chapterId"));
  // A links file that loads but holds nothing gives no symbol hits at all.
  book_file("knowledge/book-links.json", book_links_text({}));
  // The fallback depends on the links file failing to load, not on it being empty. The explain hit
  // remains because it comes from its own file.
  EXPECT_EQ(sources(search("parse", "symbol")), std::set<std::string>{"explain"});
}

TEST_F(UnifiedSearch, BlankQueriesAndMissingBooksFindNothing) {
  // U+3000, the ideographic space, counts as blank too. The reply still carries the query
  // untrimmed.
  EXPECT_EQ(to_compact_json(search(" \u3000\t")),
            "{\"items\":[],\"query\":\" \u3000\\t\",\"total\":0}");
  Json none =
      ok("search_unified_knowledge_command", {{"bookPath", "/no/such/book"}, {"query", "x"}});
  EXPECT_EQ(to_compact_json(none), R"({"items":[],"query":"x","total":0})");
  // An existing but empty book directory behaves like a missing one: zero hits and no error.
  fs::remove_all(book_);
  fs::create_directories(book_);
  EXPECT_EQ(search("parse")["total"], 0);
  // A category of the wrong type is refused as an argument error and is not treated as left out.
  EXPECT_EQ(fails("search_unified_knowledge_command", {{"query", "x"}, {"category", 1}}),
            "invalid args `category` for command `search_unified_knowledge_command`: invalid type: "
            "integer `1`, expected a string");
}

// Hits of equal rank keep the order of their sources, whichever sources are
// read side by side.
TEST_F(UnifiedSearch, EqualRanksKeepTheOrderOfTheSources) {
  // Every title is twelve bytes long and holds the query past its start.
  book_file("knowledge/book-links.json",
            book_links_text({{"src/a.rs", "s-zz-symbol1", "function", 1, 2, {"c1"}, {"f"}}}));
  book_file("knowledge/fact-map.json",
            fact_map_text({{"c1-fact-1", "c1", "f-zz-fact-01", "src/a.rs", 1, 2, std::nullopt,
                            std::nullopt}}));
  book_file("glossary.json", R"({"terms": [{"term": "c-zz-concept"}]})");
  // The shown title is "第1章 h-zz": 3 + 1 + 3 + 1 + 4 = 12 bytes, as long as the other four. A
  // different order number length or title would break the tie this test needs.
  book_file("outline.json", R"({"chapters": [{"id": "c1", "order": 1, "title": "h-zz"}]})");
  book_file("project-map.json", R"({"learningPath": [{"id": "l", "title": "l-zz-step-01"}]})");
  fs::remove(book_ / "knowledge" / "four-layer-explains.json");
  std::vector<std::string> ids;
  // Kept in a variable because looping straight over search("ZZ")["items"] would refer into a
  // temporary that is already gone.
  const Json found = search("ZZ");
  for (const auto& item : found["items"]) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"sym-src/a.rs-s-zz-symbol1", "concept-c-zz-concept",
                                           "chapter-c1", "fact-c1-fact-1", "step-l"}));
}

// Letters are folded alike wherever they stand in a field, and a field with
// any non-ASCII character is folded in full.
TEST_F(UnifiedSearch, FoldsCaseAcrossLongFields) {
  Json terms = Json::array();
  // The characters @ [ ` { are the ASCII neighbours of the letter ranges and must not be folded.
  // The other terms put the accented letters after sixteen ASCII characters, at the front, and in
  // lower case.
  for (const char* t : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "0123456789abcdefÉTÉ",
                        "ÉTÉ0123456789abcdefghij", "été 0123456789abcdefghij"}) {
    terms.push_back({{"term", t}});
  }
  book_file("glossary.json", Json{{"terms", terms}}.dump());
  auto titles = [&](const std::string& query) {
    std::set<std::string> out;
    const Json found = search(query, "concept");
    for (const auto& item : found["items"]) out.insert(item["title"]);
    return out;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(titles("qrstuvwxyz@["), S{"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"});
  EXPECT_EQ(titles("z@[`{"), S{"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"});
  // Catches a fold that reaches past Z. If [ were turned into {, the first title would contain
  // "z@{" and match.
  EXPECT_EQ(titles("Z@{"), S{});
  EXPECT_EQ(titles("été"),
            (S{"0123456789abcdefÉTÉ", "ÉTÉ0123456789abcdefghij", "été 0123456789abcdefghij"}));
  // ASCII letters fold in the accented fields as well. The second term stops at f, so it is
  // rightly absent.
  EXPECT_EQ(titles("FGHIJ"), (S{"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "ÉTÉ0123456789abcdefghij",
                                "été 0123456789abcdefghij"}));
}

TEST_F(UnifiedSearch, RanksExactThenPrefixThenShorterAndCutsAtSixty) {
  Json terms = Json::array();
  for (const char* t : {"HashMap", "map_reduce", "mapper", "Map"}) terms.push_back({{"term", t}});
  book_file("glossary.json", Json{{"terms", terms}}.dump());
  // Ranking uses the shown title "第1章 map", so this chapter is no exact match although its stored
  // title equals the query.
  book_file("outline.json", R"({"chapters": [{"id": "m", "order": 1, "title": "map"}]})");
  std::vector<std::string> titles;
  // The learning path from SetUp has message keys that begin with "map", yet no step is expected:
  // those keys are not searched.
  Json found = search("map");
  for (const auto& item : found["items"]) titles.push_back(item["title"]);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Map", "mapper", "map_reduce", "HashMap", "第1章 map"}));

  terms = Json::array();
  for (int i = 0; i < 75; ++i) terms.push_back({{"term", "Σ term " + std::to_string(i)}});
  book_file("glossary.json", Json{{"terms", terms}}.dump());
  Json result = search("σ TERM", "concept");
  // The total counts the hits before the cut; the list holds the first sixty.
  EXPECT_EQ(result["total"], 75);
  EXPECT_EQ(result["items"].size(), 60u);
  // Equal ranks keep the file order.
  EXPECT_EQ(result["items"][0]["title"], "Σ term 0");
  // Sorting the titles as text would put "Σ term 10" right after "Σ term 1".
  EXPECT_EQ(result["items"][10]["title"], "Σ term 10");
}

}  // namespace
}  // namespace qv
