// The four read-only queries over a stored index, through their commands.
#include <gtest/gtest.h>

#include "knowledge/knowledge_fixture.h"
#include "services/knowledge/knowledge_files.h"
#include "services/knowledge/queries.h"

namespace qv {
namespace {

// Runs the query commands through the host against a small stored index and compares their
// replies. SetUp writes the fact map and the links with the real writers and the outline by hand,
// and the three disagree on purpose over titles, chapters and the spelling of paths, so that a
// reply shows which source was used. The tests then ask by file, line or symbol, and some delete
// index files midway to see which queries answer with nothing and which fail. Those deletions make
// the order of the checks inside a test matter.
class KnowledgeQueries : public test::KnowledgeBook {
 protected:
  void SetUp() override {
    FactMapEntry with_paragraph{"c1-fact-1", "c1", "One", "src/a.rs", 3, 5, "c1#block-2", "ctx"};
    FactMapEntry bare{"c1-fact-2", "c1", "One", "src/a.rs", 3, 9, std::nullopt, std::nullopt};
    // This title differs from the "Two" of the outline, and chapter c9 below is not in the outline
    // at all, which shows where the chapter query takes its titles from.
    FactMapEntry other{"c2-fact-1", "c2", "Two, old title", "src/a.rs",
                       20,          20,   std::nullopt,     std::nullopt};
    FactMapEntry gone{"c9-fact-1", "c9", "Removed", "src/a.rs", 1, 1, std::nullopt, std::nullopt};
    FactMapEntry elsewhere{"c1-fact-3", "c1", "One", "src/b.rs", 3, 5, std::nullopt, std::nullopt};
    book_file("knowledge/fact-map.json",
              fact_map_text({with_paragraph, bare, other, gone, elsewhere}));
    book_file("knowledge/book-links.json",
              book_links_text({{"src/a.rs", "parse_args", "function", 3, 5, {"c1"}, {"c1-fact-1"}},
                               {"src/a.rs", "Reparse", "class", 18, 22, {"c2"}, {"c2-fact-1"}},
                               {"src/b.rs", "parse", "function", 1, 9, {"c1"}, {"c1-fact-3"}}}));
    // Three entries spell src/a.rs differently or mix in a number. The others try a missing id and
    // title, a negative order, a title that is no string, a path differing in case, and a chapter
    // that is a bare 7.
    book_file("outline.json", R"({"chapters": [
      {"id": "c2", "order": 2, "title": "Two", "keyFiles": ["src/a.rs"]},
      {"id": "c1", "order": 1, "title": "One", "keyFiles": ["./src/a.rs"]},
      {"order": 3, "keyFiles": [" src\\a.rs "]},
      {"id": "c4", "order": -1, "title": 5, "keyFiles": [1, "src/a.rs"]},
      {"id": "c5", "order": 5, "title": "Five", "keyFiles": ["src/A.rs"]},
      7]})");
  }

  std::vector<std::string> fact_ids(const Json& facts) {
    std::vector<std::string> ids;
    for (const auto& f : facts) ids.push_back(f["id"]);
    return ids;
  }
};

TEST_F(KnowledgeQueries, FactsByFileNormaliseThePathAndFilterByLine) {
  using V = std::vector<std::string>;
  Json all = ok("query_facts_by_file_command", {{"filePath", " .\\src\\a.rs "}});
  EXPECT_EQ(fact_ids(all), (V{"c1-fact-1", "c1-fact-2", "c2-fact-1", "c9-fact-1"}));
  // Key order as in the file; an absent paragraph is no null.
  EXPECT_EQ(CommandReply::ordered(fact_entry_json(load_fact_map(book_).facts[0])).text(),
            R"({"id":"c1-fact-1","chapterId":"c1","chapterTitle":"One","filePath":"src/a.rs",)"
            R"("startLine":3,"endLine":5,"paragraphId":"c1#block-2","contextSnippet":"ctx"})");
  EXPECT_FALSE(all[1].contains("paragraphId"));
  EXPECT_FALSE(all[1].contains("contextSnippet"));

  const std::pair<Json, V> lines[] = {
      {3, {"c1-fact-1", "c1-fact-2"}},
      {5, {"c1-fact-1", "c1-fact-2"}},
      {9, {"c1-fact-2"}},
      {10, {}},
      {nullptr, fact_ids(all)},
  };
  for (const auto& [line, ids] : lines) {
    Json facts = ok("query_facts_by_file_command", {{"filePath", "src/a.rs"}, {"line", line}});
    EXPECT_EQ(fact_ids(facts), ids) << line;
  }
  // Path matching keeps letter case, unlike the symbol search.
  EXPECT_TRUE(ok("query_facts_by_file_command", {{"filePath", "SRC/a.rs"}}).empty());
  EXPECT_EQ(fails("query_facts_by_file_command", {{"filePath", "a"}, {"line", -1}}),
            "invalid args `line` for command `query_facts_by_file_command`: invalid value: "
            "integer `-1`, expected u32");
}

TEST_F(KnowledgeQueries, SymbolsByNameContainTheQuery) {
  auto names = [&](Json args) {
    std::vector<std::string> out;
    for (const auto& l : ok("query_facts_by_symbol_command", std::move(args)))
      out.push_back(l["name"]);
    return out;
  };
  using V = std::vector<std::string>;
  // The query is trimmed and compared without regard to case, and it may match anywhere in a name,
  // so "Reparse" is found too.
  EXPECT_EQ(names({{"symbolName", " PARSE "}}), (V{"parse_args", "Reparse", "parse"}));
  EXPECT_EQ(names({{"symbolName", "parse_args"}}), (V{"parse_args"}));
  // The ideographic space is trimmed as well, which leaves an empty query, and that is contained
  // in any name.
  EXPECT_EQ(names({{"symbolName", "\u3000 "}}), (V{"parse_args", "Reparse", "parse"}));
  EXPECT_EQ(names({{"symbolName", "parse"}, {"filePath", "src/b.rs"}}), (V{"parse"}));
  EXPECT_EQ(names({{"symbolName", "parse"}, {"filePath", nullptr}}).size(), 3u);
  // An empty path is not the same as null: it still filters, and no link has an empty path.
  EXPECT_EQ(names({{"symbolName", ""}, {"filePath", ""}}), V{});
}

TEST_F(KnowledgeQueries, ChaptersByFileListEachChapterOnceByOrder) {
  Json refs = ok("query_chapters_by_file_command", {{"filePath", "src/a.rs"}});
  // c1 has two facts and a key file but appears once, as "fact", and c2 takes the fact's title
  // over the outline's. An order of -1 becomes 0, and a missing or non-text title becomes the
  // default one. In the tie at 0, c9 from a fact precedes c4 from a key file, so ties are not
  // settled by id.
  EXPECT_EQ(
      to_compact_json(refs),
      R"([{"chapterId":"c9","chapterOrder":0,"chapterTitle":"Removed","referenceKind":"fact"},)"
      R"({"chapterId":"c4","chapterOrder":0,"chapterTitle":"章节","referenceKind":"keyFile"},)"
      R"({"chapterId":"c1","chapterOrder":1,"chapterTitle":"One","referenceKind":"fact"},)"
      R"({"chapterId":"c2","chapterOrder":2,"chapterTitle":"Two, old title","referenceKind":"fact"},)"
      R"({"chapterId":"","chapterOrder":3,"chapterTitle":"章节","referenceKind":"keyFile"}])");
  // Without a fact map only key files count; without either, nothing.
  std::filesystem::remove(book_ / "knowledge" / "fact-map.json");
  // c9 was known from its fact alone and drops out; c4, c1, c2 and the chapter without an id
  // remain through their key files.
  EXPECT_EQ(ok("query_chapters_by_file_command", {{"filePath", "src/a.rs"}}).size(), 4u);
  std::filesystem::remove(book_ / "outline.json");
  EXPECT_TRUE(ok("query_chapters_by_file_command", {{"filePath", "src/a.rs"}}).empty());
  EXPECT_TRUE(
      ok("query_chapters_by_file_command", {{"bookPath", "/nope"}, {"filePath", "a"}}).empty());
}

TEST_F(KnowledgeQueries, FileKnowledgeGathersFactsLinksAndDistinctRanges) {
  Json k = ok("query_file_knowledge_command", {{"filePath", "./src/a.rs"}});
  EXPECT_EQ(k["facts"].size(), 4u);
  EXPECT_EQ(k["links"].size(), 2u);
  // Four facts and two links give six ranges, of which 3-5 occurs twice, leaving five. They are
  // sorted by start and then by end, and 20-20 stays although 18-22 encloses it: equal ranges are
  // dropped, overlapping ones are not joined.
  EXPECT_EQ(
      to_compact_json(k["referencedRanges"]),
      R"([{"endLine":1,"startLine":1},{"endLine":5,"startLine":3},{"endLine":9,"startLine":3},)"
      R"({"endLine":22,"startLine":18},{"endLine":20,"startLine":20}])");
  EXPECT_EQ(to_compact_json(ok("query_file_knowledge_command", {{"filePath", "none.rs"}})),
            R"({"facts":[],"links":[],"referencedRanges":[]})");

  // The fact map is still there, yet file knowledge fails as a whole without the links instead of
  // answering with the facts alone.
  std::filesystem::remove(book_ / "knowledge" / "book-links.json");
  EXPECT_EQ(fails("query_file_knowledge_command", {{"filePath", "src/a.rs"}}),
            "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(fails("query_facts_by_symbol_command", {{"symbolName", "x"}}),
            "IO error: No such file or directory (os error 2)");
  // A folder that is no known book is an error here, whereas the chapter query above answers a
  // missing book with an empty list.
  EXPECT_EQ(fails("query_facts_by_file_command", {{"bookPath", "/tmp"}, {"filePath", "a"}}),
            "Book path not found: /tmp");
}

}  // namespace
}  // namespace qv
