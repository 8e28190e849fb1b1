// The index files' path rule, their written form and their strict readers.
#include "services/knowledge/knowledge_files.h"

#include <gtest/gtest.h>

#include "common/app_error.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(KnowledgePath, Rule) {
  const std::pair<const char*, const char*> cases[] = {
      {" \t./.\\src\\main.rs\u3000", "src/main.rs"},  // blanks, backslashes, two "./"
      {"\\abs\\x.rs", "/abs/x.rs"},                   // a leading backslash becomes "/"
      {"a/./b.rs", "a/./b.rs"},                       // an inner "./" stays
      {"./", ""},
      {"./ x", " x"},  // a blank uncovered by the rule stays
      {"../Up/", "../Up/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_knowledge_path(in), out) << in;
}

TEST(KnowledgeFiles, WrittenFormLeavesOutAbsentFieldsAndWritesEmptyListsAsBrackets) {
  FactMapEntry bare{"c-fact-1", "c", "T", "a.rs", 1, 2, std::nullopt, std::nullopt};
  FactMapEntry full = bare;
  full.paragraphId = "c#block-1";
  full.contextSnippet = "say \"hi\"\n\t\x01";
  EXPECT_EQ(
      fact_map_text({bare, full}),
      "{\n  \"facts\": [\n    {\n      \"id\": \"c-fact-1\",\n      \"chapterId\": \"c\",\n"
      "      \"chapterTitle\": \"T\",\n      \"filePath\": \"a.rs\",\n"
      "      \"startLine\": 1,\n      \"endLine\": 2\n    },\n    {\n"
      "      \"id\": \"c-fact-1\",\n      \"chapterId\": \"c\",\n      \"chapterTitle\": \"T\",\n"
      "      \"filePath\": \"a.rs\",\n      \"startLine\": 1,\n      \"endLine\": 2,\n"
      "      \"paragraphId\": \"c#block-1\",\n"
      "      \"contextSnippet\": \"say \\\"hi\\\"\\n\\t\\u0001\"\n    }\n  ]\n}");
  EXPECT_EQ(fact_map_text({}), "{\n  \"facts\": []\n}");
  EXPECT_EQ(
      book_links_text({{"a.rs", "f", "function", 1, 2, {"c"}, {}}}),
      "{\n  \"links\": [\n    {\n      \"filePath\": \"a.rs\",\n      \"name\": \"f\",\n"
      "      \"kind\": \"function\",\n      \"startLine\": 1,\n      \"endLine\": 2,\n"
      "      \"chapterIds\": [\n        \"c\"\n      ],\n      \"factIds\": []\n    }\n  ]\n}");
  KnowledgeMeta meta;
  meta.lastBuiltAt = "2026-01-02T03:04:05+00:00";
  EXPECT_EQ(knowledge_meta_text(meta),
            "{\n  \"version\": 1,\n  \"sourceHash\": null,\n"
            "  \"lastBuiltAt\": \"2026-01-02T03:04:05+00:00\",\n  \"factCount\": 0,\n"
            "  \"symbolCount\": 0,\n  \"fileCount\": 0\n}");
  EXPECT_THROW(file_index_text({{"bad\xff", 0, "text"}}), AppError);
}

class KnowledgeReaders : public ::testing::Test {
 protected:
  // The file's text in the book's knowledge folder.
  void put(const char* name, const std::string& text) {
    dir_.write(std::string("b/knowledge/") + name, text);
  }
  fs::path book() const { return dir_.path() / "b"; }
  std::string path_of(const char* name) const { return (book() / "knowledge" / name).string(); }
  test::TempDir dir_;
};

// Runs a loader; answers its error text, or "" when it loads.
template <class F>
std::string error_of(F&& load) {
  try {
    load();
  } catch (const AppError& e) {
    return e.text();
  }
  return "";
}

TEST_F(KnowledgeReaders, LoadWhatTheWritersWrite) {
  FactMapEntry fact{"c-fact-1", "c", "章", "a.rs", 1, 4294967295u, "c#block-1", "片段"};
  put(kFactMapFile, fact_map_text({fact}));
  EXPECT_EQ(load_fact_map(book()).facts, std::vector<FactMapEntry>{fact});
  BookLinkEntry link{"a.rs", "f", "function", 1, 2, {"c"}, {"c-fact-1"}};
  put(kBookLinksFile, book_links_text({link}));
  EXPECT_EQ(load_book_links(book()).links, std::vector<BookLinkEntry>{link});
  SymbolIndexEntry symbol{"a.rs", "f", "function", 1, 2};
  put(kSymbolIndexFile, symbol_index_text({symbol}));
  EXPECT_EQ(load_symbol_index(book()).symbols, std::vector<SymbolIndexEntry>{symbol});
  put(kFileIndexFile, file_index_text({{"a.rs", 3, "rust"}}));
  EXPECT_EQ(read_file_index(book()).files.front(), (FileIndexEntry{"a.rs", 3, "rust"}));
}

TEST_F(KnowledgeReaders, AcceptTheLenientForms) {
  // Nulls for the optional fields, keys in any order, unknown keys (of any
  // shape), a record written as an array, a byte-order mark and blanks.
  put(kFactMapFile,
      "\xEF\xBB\xBF \n{\"extra\": {\"deep\": [1, {\"x\": null}]}, \"facts\": [\n"
      " {\"endLine\": 2, \"startLine\": 1, \"filePath\": \"a\", \"chapterTitle\": \"t\",\n"
      "  \"chapterId\": \"c\", \"id\": \"i\", \"paragraphId\": null, \"contextSnippet\": null},\n"
      " [\"j\", \"c\", \"t\", \"a\", 3, 4, null, \"s\"]]}\n");
  FactMap map = load_fact_map(book());
  ASSERT_EQ(map.facts.size(), 2u);
  EXPECT_EQ(map.facts[0], (FactMapEntry{"i", "c", "t", "a", 1, 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(map.facts[1], (FactMapEntry{"j", "c", "t", "a", 3, 4, std::nullopt, "s"}));
}

TEST_F(KnowledgeReaders, RefuseWhatIsNotARecord) {
  const std::string entry =
      R"("filePath": "a", "name": "f", "kind": "function", "startLine": 1, "endLine": 2)";
  struct Case {
    std::string text;
    std::string error;  // after "Failed to parse JSON file {path}: "
  } cases[] = {
      {R"({"symbols": [{"filePath": "a", "name": "f", "startLine": 1, "endLine": 2}]})",
       "missing field `kind` at line 1 column 73 (line 1 col 73)"},
      {"{\"symbols\": [{" + entry + ", \"name\": \"g\"}]}",
       "duplicate field `name` at line 1 column 100 (line 1 col 100)"},
      {"{\"symbols\": [], \"x\": 1, \"x\": 2}",
       "duplicate field `x` at line 1 column 27 (line 1 col 27)"},
      {R"({"symbols": [{"filePath": "a", "name": "f", "kind": "k", "startLine": -1, "endLine": 2}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 73 (line 1 col 73)"},
      {R"({"symbols": [{"filePath": "a", "name": "f", "kind": "k", "startLine": 2.5, "endLine": 2}]})",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 74 (line 1 col 74)"},
      {R"({"symbols": [{"filePath": "a", "name": "f", "kind": "k", "startLine": 4294967296, "endLine": 2}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 81 (line 1 col 81)"},
      {R"({"symbols": [{"filePath": "a", "name": "f", "kind": "k", "startLine": "1", "endLine": 2}]})",
       "invalid type: string, expected u32 at line 1 column 73 (line 1 col 73)"},
      {R"({"symbols": [{"filePath": null, "name": "f", "kind": "k", "startLine": 1, "endLine": 2}]})",
       "invalid type: null, expected a string at line 1 column 30 (line 1 col 30)"},
      {R"({"symbols": [["a", "f", "k", 1]]})",
       "invalid length 4, expected 5 elements at line 1 column 31 (line 1 col 31)"},
      {R"({"symbols": {}})",
       "invalid type: map, expected a sequence at line 1 column 13 (line 1 col 13)"},
      {R"({"symbols": []} x)",
       "invalid literal; last read: '\"symbols\": []} x'; expected end of input at line 1 column "
       "17 "
       "(line 1 col 17)"},
      {"[]", "invalid length 0, expected 1 elements at line 1 column 2 (line 1 col 2)"},
      {R"({"symbols": [{"filePath": "\ud800", "name": "f", "kind": "k", "startLine": 1, "endLine": 2}]})",
       "invalid string: surrogate U+D800..U+DBFF must be "
       "followed by U+DC00..U+DFFF; last read: '\"\\ud800\"' at line 1 column 34 (line 1 col 34)"},
      {"{\n  \"symbols\": [\n",
       "unexpected end of input; expected '[', '{', or a literal at line 2 column 15 (line 2 col "
       "15)"},
  };
  for (const Case& c : cases) {
    put(kSymbolIndexFile, c.text);
    EXPECT_EQ(error_of([&] { load_symbol_index(book()); }),
              "Failed to parse JSON file " + path_of(kSymbolIndexFile) + ": " + c.error)
        << c.text;
  }
  put(kSymbolIndexFile, "{\"symbols\": [{" + entry + ", \"extra\": [1]}]}");
  EXPECT_EQ(load_symbol_index(book()).symbols.size(), 1u);

  // Eight elements make a fact; six do not.
  put(kFactMapFile, R"({"facts": [["i", "c", "t", "a", 1, 2]]})");
  EXPECT_NE(error_of([&] { load_fact_map(book()); }).find("invalid length 6, expected 8 elements"),
            std::string::npos);
}

TEST_F(KnowledgeReaders, FactSpansReadWhatTheFactMapReadsAndFailAlike) {
  const std::string fact = R"("id": "i", "chapterId": "c", "chapterTitle": "t", "filePath": "a")";
  const std::string texts[] = {
      // Read: the lenient forms.
      "{\"facts\": [{" + fact + R"(, "startLine": 1, "endLine": 2, "paragraphId": null}, )" +
          R"(["j", "c", "t", "b", 3, 4, "p", "s"]]})",
      // Refused for a field the spans do not keep: its type, its absence, a
      // repeat, or a record of the wrong length.
      "{\"facts\": [{" + fact + R"(, "startLine": 1, "endLine": 2, "contextSnippet": 7}]})",
      R"({"facts": [{"id": "i", "chapterId": "c", "filePath": "a", "startLine": 1, "endLine": 2}]})",
      "{\"facts\": [{" + fact + R"(, "id": "again", "startLine": 1, "endLine": 2}]})",
      R"({"facts": [["i", "c", "t", "a", 1, 2]]})",
      "",
  };
  for (const std::string& text : texts) {
    put(kFactMapFile, text);
    const std::string error = error_of([&] { load_fact_map(book()); });
    EXPECT_EQ(error_of([&] { load_fact_spans(book()); }), error) << text;
    if (!error.empty()) continue;
    std::vector<std::string> full, spans;
    for (const FactMapEntry& f : load_fact_map(book()).facts) {
      full.push_back(f.filePath + ":" + std::to_string(f.startLine) + "-" +
                     std::to_string(f.endLine));
    }
    for (const FactSpan& f : load_fact_spans(book()).facts) {
      spans.push_back(f.filePath + ":" + std::to_string(f.startLine) + "-" +
                      std::to_string(f.endLine));
    }
    EXPECT_EQ(spans, full);
    EXPECT_EQ(spans, (std::vector<std::string>{"a:1-2", "b:3-4"}));
  }
}

TEST_F(KnowledgeReaders, ReportMissingAndEmptyFiles) {
  EXPECT_EQ(error_of([&] { load_book_links(book()); }),
            "IO error: No such file or directory (os error 2)");
  put(kBookLinksFile, "\xEF\xBB\xBF  \n\t");
  EXPECT_EQ(error_of([&] { load_book_links(book()); }),
            "File is empty: " + path_of(kBookLinksFile));
  put(kBookLinksFile,
      "{\"x\": " + std::string(200, '[') + std::string(200, ']') + ", \"links\": []}");
  EXPECT_NE(error_of([&] { load_book_links(book()); }).find("recursion limit exceeded"),
            std::string::npos);
}

}  // namespace
}  // namespace qv
