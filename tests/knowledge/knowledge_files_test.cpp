// The index files' path rule, their written form and their strict readers.
#include "services/knowledge/knowledge_files.h"

#include <gtest/gtest.h>

#include <random>

#include "common/app_error.h"
#include "common/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Checks the index files of a book from three sides: the rule that normalises paths, the exact
// text the writers produce, and the readers that take such text back. The fixture's tests put a
// text into a temporary book folder and run the loaders on it, with refusals turned into strings
// by error_of. The span scanners are tested on strings in memory against the strict parser, which
// strictly wraps so that a refusal becomes an empty optional. Two texts made by the real writers,
// full of escapes and extreme line numbers, feed those comparisons.
TEST(KnowledgePath, Rule) {
  // The order of the steps shows in these cases. The first is trimmed, its backslashes become
  // slashes, giving "././src/main.rs", and then both leading "./" go; stripping before converting
  // would miss the second one, written ".\". Trimming is not repeated after the strip, which is
  // why "./ x" keeps its blank. Parent steps, letter case and a trailing slash are left as they
  // are.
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
  // Both records carry the same id, so the expected text also shows that the writer neither merges
  // nor refuses duplicates.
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
  // An empty outer list stays on its key's line as "[]" instead of opening a block.
  EXPECT_EQ(fact_map_text({}), "{\n  \"facts\": []\n}");
  EXPECT_EQ(
      book_links_text({{"a.rs", "f", "function", 1, 2, {"c"}, {}}}),
      "{\n  \"links\": [\n    {\n      \"filePath\": \"a.rs\",\n      \"name\": \"f\",\n"
      "      \"kind\": \"function\",\n      \"startLine\": 1,\n      \"endLine\": 2,\n"
      "      \"chapterIds\": [\n        \"c\"\n      ],\n      \"factIds\": []\n    }\n  ]\n}");
  // Unlike the optional fields of a fact, an unset sourceHash is written as null and not left out.
  // The version is 1 without being set here.
  KnowledgeMeta meta;
  meta.lastBuiltAt = "2026-01-02T03:04:05+00:00";
  EXPECT_EQ(knowledge_meta_text(meta),
            "{\n  \"version\": 1,\n  \"sourceHash\": null,\n"
            "  \"lastBuiltAt\": \"2026-01-02T03:04:05+00:00\",\n  \"factCount\": 0,\n"
            "  \"symbolCount\": 0,\n  \"fileCount\": 0\n}");
  // The byte 0xFF cannot occur in UTF-8, so the writer must throw rather than produce a text that
  // is not valid JSON.
  EXPECT_THROW(file_index_text({{"bad\xff", 0, "text"}}), AppError);
}

// GoogleTest builds a new fixture for each test, so each starts with its own temporary folder and
// no index files. The loaders are given the book, not the file, so put, book and path_of must
// agree on "b/knowledge"; otherwise a loader would look past the file just written.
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
  // Just AppError is turned into text. An exception of another type passes through and fails the
  // test, so a loader that leaks a parser exception is noticed.
  try {
    load();
  } catch (const AppError& e) {
    return e.text();
  }
  return "";
}

TEST_F(KnowledgeReaders, LoadWhatTheWritersWrite) {
  // 4294967295 is the largest value a 32-bit unsigned line number can hold; one more is refused in
  // RefuseWhatIsNotARecord.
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
  // The first record gives its required keys from last to first, so its fields must be matched by
  // name; the second has no names, so its fields are matched by position.
  FactMap map = load_fact_map(book());
  ASSERT_EQ(map.facts.size(), 2u);
  EXPECT_EQ(map.facts[0], (FactMapEntry{"i", "c", "t", "a", 1, 2, std::nullopt, std::nullopt}));
  // In an array record the optional fields keep their places: null in the seventh leaves
  // paragraphId unset, and "s" in the eighth is the snippet.
  EXPECT_EQ(map.facts[1], (FactMapEntry{"j", "c", "t", "a", 3, 4, std::nullopt, "s"}));
}

TEST_F(KnowledgeReaders, RefuseWhatIsNotARecord) {
  // Five valid fields without their braces, so that a case can append a further key and fail, or
  // pass, for that key alone.
  const std::string entry =
      R"("filePath": "a", "name": "f", "kind": "function", "startLine": 1, "endLine": 2)";
  // The columns tell when an error is noticed. A missing field is known when the record closes:
  // column 73 is its "}". A repeated key is refused as soon as it is read, before its value:
  // column 100 is the closing quote of the second "name". A bad number is reported one character
  // late, since the next character ends it: -1 fills columns 71 and 72 and the error names 73. A
  // line feed counts as a column of the line it ends, hence column 15 after fourteen characters.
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
    // Each case replaces the file of the one before, so one path serves them all.
    put(kSymbolIndexFile, c.text);
    EXPECT_EQ(error_of([&] { load_symbol_index(book()); }),
              "Failed to parse JSON file " + path_of(kSymbolIndexFile) + ": " + c.error)
        << c.text;
  }
  // A key the record does not know is skipped even when its value is a list; the same record with
  // a second "name" was refused above.
  put(kSymbolIndexFile, "{\"symbols\": [{" + entry + ", \"extra\": [1]}]}");
  EXPECT_EQ(load_symbol_index(book()).symbols.size(), 1u);

  // Eight elements make a fact; six do not.
  put(kFactMapFile, R"({"facts": [["i", "c", "t", "a", 1, 2]]})");
  // A fact with named keys may leave out its two optional fields, but an array has no names to
  // show what is absent, so all eight places must be filled.
  EXPECT_NE(error_of([&] { load_fact_map(book()); }).find("invalid length 6, expected 8 elements"),
            std::string::npos);
}

TEST_F(KnowledgeReaders, FactSpansReadWhatTheFactMapReadsAndFailAlike) {
  // The four text fields of a fact without braces, to which the cases add line numbers and the
  // field under test.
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
    // The full loader sets the expected result, so the two must agree on the whole error text,
    // position included, and not just on refusing.
    const std::string error = error_of([&] { load_fact_map(book()); });
    EXPECT_EQ(error_of([&] { load_fact_spans(book()); }), error) << text;
    // A refused text has no records to compare; what follows runs for the texts that load.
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
    // Comparing with fixed values keeps two equally wrong readers from passing. It holds because
    // the first text is the one expected to load; another readable text in the list would need its
    // own expected spans.
    EXPECT_EQ(spans, (std::vector<std::string>{"a:1-2", "b:3-4"}));
  }
}

// The strict reader's spans of a text, or nothing where it refuses it.
template <class T>
std::optional<T> strictly(std::string_view text) {
  // A parse error becomes an empty optional, the same type the scanners answer with, so the two
  // results can be compared directly.
  try {
    return parse_json_record<T>(text);
  } catch (const JsonParseError&) {
    return std::nullopt;
  }
}

// Facts and links with escapes in kept and skipped texts, absent and null
// optional fields, a fact id given twice, the smallest and largest lines.
const std::string kAwkwardFacts = fact_map_text({
    {"c-fact-1", "c", "章 \"一\"", "src/\"q\"\\x.rs", 0, 4294967295u, "c#block-1",
     "say \"hi\"\n\t\x01 — 片段"},
    {"c-fact-1", "c", "t", "a.rs", 7, 9, std::nullopt, std::nullopt},
    {"c-fact-2", "c", "t", "b.rs", 3, 4, std::nullopt, "s"},
});
// The first link has escapes in its path, name and ids, with two entries in each list; the second
// has both lists empty, which the writer puts down as "[]".
const std::string kAwkwardLinks = book_links_text({
    {"src/\"q\".rs", "operator\\", "function", 1, 2, {"c", "d\n"}, {"f\"1", "f2"}},
    {"a.rs", "f", "method", 0, 4294967295u, {}, {}},
});

TEST(QuickSpanReaders, ReadWhatTheStrictReaderReadsOrLeaveItToIt) {
  // Fields that the spans do not keep, but that a fact must have to be readable.
  const char* fact = R"("id": "i", "chapterId": "c", "chapterTitle": "t")";
  // The order matters: the loop below expects the first three texts to be read quickly and the
  // rest to be left alone. A new readable text belongs before that border, and the border must
  // move with it.
  const std::string facts[] = {
      // Read quickly: the written form and the same meaning in other spellings.
      kAwkwardFacts,
      R"({"facts":[]})",
      std::string(
          R"( {"facts" : [ {"endLine":2 , "startLine":1,"filePath":"\u0061\/\u00e9\u4e2d\"",)") +
          fact + R"(,"paragraphId":null,"contextSnippet":"\b\f\r\u0000"} ] } )",
      // Left to the strict reader, which reads some and refuses the others.
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "\ud83d\ude00", "startLine": 1, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": 1, "endLine": 2, "extra": [1]}]})",
      R"({"extra": 1, "facts": []})",
      R"({"facts": [["i", "c", "t", "a", 1, 2, null, null]]})",
      R"({"f\u0061cts": []})",
      std::string(R"({"facts": [{)") + fact + R"(, "filePath": "a", "startLine": 1}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": 1, "endLine": 2, "id": "j"}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": -0, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": 01, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": 1.0, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": 1e0, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a", "startLine": 4294967296, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          R"(, "filePath": "a\x", "startLine": 1, "endLine": 2}]})",
      std::string(R"({"facts": [{)") + fact +
          "  , \"filePath\": \"a\tb\", \"startLine\": 1, \"endLine\": 2}]}",
      R"({"facts": [],})",
      R"({"facts": []} {})",
      R"({"facts": [], "facts": []})",
      kAwkwardFacts.substr(0, kAwkwardFacts.size() / 2),
  };
  for (size_t i = 0; i < std::size(facts); ++i) {
    const auto quick = scan_fact_spans(facts[i]);
    // An empty answer means "not read here", not "invalid". The escaped surrogate pair and the
    // array record, for instance, are acceptable JSON forms that the scanner still leaves alone.
    EXPECT_EQ(quick.has_value(), i < 3) << facts[i];
    if (quick) {
      // Since quick holds a value here, equality also demands that the strict reader accepts the
      // text.
      EXPECT_EQ(quick, strictly<FactSpans>(facts[i])) << facts[i];
    }
  }
  const auto awkward = scan_fact_spans(kAwkwardFacts);
  ASSERT_TRUE(awkward);
  // Escapes are decoded, and the fact id given twice yields two spans in file order, nothing
  // merged.
  EXPECT_EQ(
      awkward->facts,
      (std::vector<FactSpan>{{"src/\"q\"\\x.rs", 0, 4294967295u}, {"a.rs", 7, 9}, {"b.rs", 3, 4}}));
  EXPECT_EQ(scan_fact_spans(facts[2])->facts.front().filePath, "a/\u00e9\u4e2d\"");

  // The first two are read quickly, the second with its keys in reverse order. The others are left
  // alone: a number among the fact ids, factIds absent, and chapterIds null, though the spans keep
  // no text of the fact ids.
  const std::string links[] = {
      kAwkwardLinks,
      R"({"links": [{"factIds": ["x"], "chapterIds": [], "endLine": 2, "startLine": 1, "kind": "k", "name": "n", "filePath": "a"}]})",
      R"({"links": [{"filePath": "a", "name": "n", "kind": "k", "startLine": 1, "endLine": 2, "chapterIds": ["c"], "factIds": ["x", 1]}]})",
      R"({"links": [{"filePath": "a", "name": "n", "kind": "k", "startLine": 1, "endLine": 2, "chapterIds": ["c"]}]})",
      R"({"links": [{"filePath": "a", "name": "n", "kind": "k", "startLine": 1, "endLine": 2, "chapterIds": null, "factIds": []}]})",
  };
  for (size_t i = 0; i < std::size(links); ++i) {
    const auto quick = scan_book_link_spans(links[i]);
    EXPECT_EQ(quick.has_value(), i < 2) << links[i];
    if (quick) {
      EXPECT_EQ(quick, strictly<BookLinkSpans>(links[i])) << links[i];
    }
  }
  // The closing 2 is the number of fact ids, while chapter ids are kept as texts. The first fact
  // id contains an escaped quote, which must not be taken for its end.
  EXPECT_EQ(scan_book_link_spans(kAwkwardLinks)->links.front(),
            (BookLinkSpan{"src/\"q\".rs", "operator\\", "function", 1, 2, {"c", "d\n"}, 2}));
}

// Line breaks followed by any run of white space, at the end of the text too,
// read as the strict reader reads them.
TEST(QuickSpanReaders, ReadAnyIndentation) {
  // The writers escape line feeds inside strings, so each raw one stands between two tokens and
  // white space added after it leaves the values unchanged.
  auto indented = [](std::string text, const std::string& indent) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      text.insert(at + 1, indent);
      // Steps over what was just inserted. One indent contains line feeds itself, and finding
      // those again would insert without end.
      at += indent.size();
    }
    return text + "\n" + indent;
  };
  for (const std::string& indent :
       {std::string(), std::string(1, ' '), std::string(15, ' '), std::string(16, ' '),
        std::string(40, ' '), std::string("\t "), std::string("  \r\n \n   x")}) {
    // The indent with an "x" puts a stray letter between tokens, so a scanner that skips blanks
    // without looking at them would be caught.
    const bool readable = indent.find('x') == std::string::npos;
    const std::string facts = indented(kAwkwardFacts, indent);
    const auto quick_facts = scan_fact_spans(facts);
    EXPECT_EQ(quick_facts.has_value(), readable) << facts;
    if (quick_facts) {
      EXPECT_EQ(quick_facts, strictly<FactSpans>(facts)) << facts;
    }
    const std::string links = indented(kAwkwardLinks, indent);
    const auto quick_links = scan_book_link_spans(links);
    EXPECT_EQ(quick_links.has_value(), readable) << links;
    if (quick_links) {
      EXPECT_EQ(quick_links, strictly<BookLinkSpans>(links)) << links;
    }
  }
}

// Random damage to the written files: whatever the quick readers still read,
// the strict reader reads alike.
TEST(QuickSpanReaders, NeverReadDamagedTextOtherwiseThanTheStrictReader) {
  // A fixed seed and plain remainders repeat the same damage on each run of a build, so a failure
  // can be reproduced.
  std::mt19937 random(52);
  const std::string_view alphabet = "\"\\{}[],: \n0123456789.eE-+nulltrufa/x\x01";
  auto damaged = [&](const std::string& text) {
    std::string out = text;
    const int edits = 1 + static_cast<int>(random() % 3);
    // Erasing may use up the text, and a remainder by a size of zero is undefined.
    for (int e = 0; e < edits && !out.empty(); ++e) {
      const size_t at = random() % out.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          out.erase(at, 1);
          break;
        case 1:
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          out[at] = c;
          break;
        default:  // a piece repeated elsewhere: keys and records given twice
          // The piece is 1 to 60 characters long, cut short where the text ends.
          out.insert(random() % out.size(), out.substr(at, 1 + random() % 60));
      }
    }
    return out;
  };
  auto check = [&](const std::string& text, auto scan, auto strict) {
    int read = 0, left = 0;
    // Each round damages the original text afresh with one to three edits, so the damage does not
    // build up until nothing is readable.
    for (int round = 0; round < 3000; ++round) {
      const std::string d = damaged(text);
      // Edits work on single bytes and can split a multi-byte character; such texts are left out
      // of the comparison.
      if (!is_valid_utf8(d)) continue;
      const auto quick = scan(d);
      if (!quick) {
        ++left;
        continue;
      }
      ++read;
      // If the strict reader refuses a text that was read quickly, its empty optional differs from
      // the value and the check fails.
      EXPECT_EQ(quick, strict(d)) << d;
    }
    // Both paths were taken often enough to mean something.
    EXPECT_GT(read, 100);
    EXPECT_GT(left, 100);
  };
  check(kAwkwardFacts, scan_fact_spans, strictly<FactSpans>);
  check(kAwkwardLinks, scan_book_link_spans, strictly<BookLinkSpans>);
}

TEST_F(KnowledgeReaders, ReportMissingAndEmptyFiles) {
  // Nothing has been put yet, so this must come before the first put of the test.
  EXPECT_EQ(error_of([&] { load_book_links(book()); }),
            "IO error: No such file or directory (os error 2)");
  // A byte-order mark followed by blanks counts as an empty file and not as a parse error.
  put(kBookLinksFile, "\xEF\xBB\xBF  \n\t");
  EXPECT_EQ(error_of([&] { load_book_links(book()); }),
            "File is empty: " + path_of(kBookLinksFile));
  // The brackets are balanced and stand under an unknown key, so depth alone is the reason for
  // refusal: the limit holds for skipped values too.
  put(kBookLinksFile,
      "{\"x\": " + std::string(200, '[') + std::string(200, ']') + ", \"links\": []}");
  EXPECT_NE(error_of([&] { load_book_links(book()); }).find("recursion limit exceeded"),
            std::string::npos);
}

}  // namespace
}  // namespace qv
