// Building the index from a book's chapters and outline and its project's
// files, through the rebuild and ensure commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <regex>

#include "common/app_error.h"
#include "common/text.h"
#include "knowledge/knowledge_fixture.h"
#include "services/knowledge/index_build.h"
#include "services/knowledge/knowledge_files.h"
#include "services/source_slice/fact_markers.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 50 lines: top() on 1-3, linked() on 20-30, struct Later on 45-47.
std::string lib_rs() {
  // The loop bounds are line numbers of the finished file. Adding or removing a line moves the
  // symbols away from the ranges the chapters cite and changes the golden files.
  std::string s = "fn top() {\n    one();\n}\n";
  for (int i = 4; i <= 19; ++i) s += "// filler\n";
  s += "fn linked() {\n";
  for (int i = 21; i <= 29; ++i) s += "    step();\n";
  s += "}\n";
  for (int i = 31; i <= 44; ++i) s += "// filler\n";
  s += "struct Later {\n    x: u32,\n}\n// end\n// end\n// end\n";
  return s;
}

// A book whose chapters show every way a marker can sit in its text, citing
// files that exist, are missing, are not UTF-8 or lie outside the project.
class IndexBuild : public test::KnowledgeBook {
 protected:
  void SetUp() override {
    book_file(
        "meta.json",
        Json{{"id", "book"}, {"sourcePath", project_.string()}, {"sourceHash", "abc123"}}.dump());
    // The key files mix a plain path with one padded by blanks and using a backslash, an empty
    // string, paths leading out of the project and a number; the last chapter is no object. A
    // build has to get through all of these without failing. In the raw string the doubled
    // backslash reaches the JSON parser as an escape for one.
    book_file("outline.json", R"({"chapters": [
      {"id": "ch-intro", "order": 1, "title": "Intro",
       "keyFiles": ["src/lib.rs", " ./src\\util.rs ", "", "../outside.rs", "/etc/passwd", 7]},
      {"id": "ch-core", "order": 2, "title": "核心", "keyFiles": ["src/escape.rs"]},
      "not a chapter"]})");
    // The ranges sit on edges of the source file: 10-20 touches linked() only at its first line,
    // and 31-40 falls wholly in the filler after it. Blocks are split at "\n\n", so the blank line
    // in Windows form does not start a new one.
    book_file("chapters/01-intro.md",
              "# Intro\n\n"
              "The parser starts here [FACT:src/lib.rs:10-20] and ends there "
              "[fact:src/lib.rs:31-40].\n\n"
              "[FACT:src/lib.rs:1-3]\n\n"
              "A marker over a blank line [FACT:src/lib.rs:5-\n\n6] is held by no block.\n\n"
              "Windows lines\r\n\r\nstill one block [FACT:./src\\missing.rs:L1-L2]\n");
    // The sentence has 14 characters, so 22 copies make 308, and the cut keeps 300 of them. Each
    // takes three bytes in UTF-8, so cutting at 900 bytes does not split one. The result is longer
    // than the 200 characters a snippet may hold.
    const std::string chinese = repeat("知识索引把章节与源码连起来。", 22).substr(0, 300 * 3);
    book_file("chapters/02-core.md",
              "# 核心\n\n" + chinese + " [FACT:src/lib.rs:25-25]\n\n" +
                  "Helpers: " + repeat("[FACT:src/util.rs:2-2] ", 9) + "\n\n" +
                  "Bad bytes [Fact:src/bad.rs:1-1] and [FACT:src/lib.rs:28-29].\n");
    project_file("src/lib.rs", lib_rs());
    project_file("src/util.rs", "fn helper() {\n  1\n}");
    // The 0xff byte makes the file invalid UTF-8; the marker citing it still counts as a fact, but
    // bad() is not among the symbols.
    project_file("src/bad.rs", "fn bad() {\xff\n}\n");
    test::write_under(home_.root(), "outside.rs", "fn outside() {\n}\n");
    // The target is relative to the link's own folder, src, so two steps up leave the project. The
    // path looks local while the file it reaches is outside.
    fs::create_symlink("../../outside.rs", project_ / "src" / "escape.rs");
  }
};

fs::path golden_dir() {
  // Without the variable the golden files are looked for below the current directory.
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  return fs::path(root ? root : ".") / "tests" / "knowledge" / "golden";
}

TEST_F(IndexBuild, WritesTheGoldenIndexFiles) {
  Json reply = ok("rebuild_knowledge_index_command");
  // The 17 facts are five markers in the first chapter and twelve in the second, the nine equal
  // ones counted singly. The four symbols are top, linked, Later and helper.
  EXPECT_EQ(to_compact_json(reply),
            R"({"factCount":17,"fileCount":8,"rebuilt":true,"symbolCount":4})");

  for (const char* name : {kFactMapFile, kSymbolIndexFile, kFileIndexFile, kBookLinksFile}) {
    std::string written = index_file(name);
    // With the variable set, the golden file is replaced first and then compared with itself, so
    // that run cannot fail here. The changed files have to be read by hand.
    if (std::getenv("QV_UPDATE_GOLDEN")) test::write_under(golden_dir(), name, written);
    EXPECT_EQ(written, test::slurp(golden_dir() / name)) << name;
  }
  // The build time differs on each run, so this file is matched against a pattern instead of a
  // golden copy.
  std::regex meta(
      "\\{\n  \"version\": 1,\n  \"sourceHash\": \"abc123\",\n  \"lastBuiltAt\": "
      "\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\+00:00\",\n  \"factCount\": 17,\n"
      "  \"symbolCount\": 4,\n  \"fileCount\": 8\n\\}");
  EXPECT_TRUE(std::regex_match(index_file(kKnowledgeMetaFile), meta))
      << index_file(kKnowledgeMetaFile);

  // A build starts from nothing: the same inputs give the same files.
  std::string first = index_file(kBookLinksFile);
  ok("rebuild_knowledge_index_command");
  EXPECT_EQ(index_file(kBookLinksFile), first);
  // No temporary file of the writes stays behind.
  for (const auto& entry : fs::directory_iterator(book_ / "knowledge")) {
    // The directory iterator leaves out "." and "..", so a name starting with a dot can only be a
    // leftover.
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(IndexBuild, WithoutASourceFolderNoFileIsRead) {
  // A sourcePath of blanks counts as none, and a null argument falls back to it, so the build has
  // no project to read.
  book_file("meta.json", R"({"id": "book", "sourcePath": "  "})");
  Json reply = ok("rebuild_knowledge_index_command", {{"sourcePath", nullptr}});
  EXPECT_EQ(reply["symbolCount"], 0);
  FileIndex files = read_file_index(book_);
  // The files are still listed, from the markers and key files alone, with zero lines and the
  // language "text".
  for (const auto& f : files.files) {
    EXPECT_EQ(f.lineCount, 0u) << f.path;
    EXPECT_EQ(f.language, "text") << f.path;
  }
  // Links need symbols to point to, and without sources there are none.
  EXPECT_TRUE(load_book_links(book_).links.empty());
  EXPECT_NE(index_file(kKnowledgeMetaFile).find("\"sourceHash\": null"), std::string::npos);

  // The argument wins over the book's own source path.
  reply = ok("rebuild_knowledge_index_command", {{"sourcePath", project_.string()}});
  // meta.json still holds the blank path here, so the four symbols prove that the argument was
  // used.
  EXPECT_EQ(reply["symbolCount"], 4);
}

TEST_F(IndexBuild, ABookWithoutChaptersStillIndexesItsKeyFiles) {
  fs::remove_all(book_ / "chapters");
  fs::remove(book_ / "outline.json");
  // The only key file is lib.rs, which gives one file and its three symbols; with no chapter text
  // there are no facts.
  book_file("outline.json",
            R"({"chapters": [{"id": "a", "order": 1, "keyFiles": ["src/lib.rs"]}]})");
  Json reply = ok("rebuild_knowledge_index_command");
  EXPECT_EQ(to_compact_json(reply),
            R"({"factCount":0,"fileCount":1,"rebuilt":true,"symbolCount":3})");
  // Empty lists are written out as files, so the index is complete and loads afterwards.
  EXPECT_EQ(index_file(kFactMapFile), "{\n  \"facts\": []\n}");
  EXPECT_EQ(index_file(kBookLinksFile), "{\n  \"links\": []\n}");
  EXPECT_TRUE(load_fact_map(book_).facts.empty());
}

TEST_F(IndexBuild, LineCounts) {
  // A final newline ends the last line and does not start another, so "a" and "a\n" both have one.
  // In "a\n\r" the lone carriage return is content and makes a second line.
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\r\nb\r\n", 2}, {"\n\n", 2}, {"a\n\r", 2},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(index_line_count(text), lines) << text;
}

TEST_F(IndexBuild, BookPathsThatAreNoBookFail) {
  // Puts a plain file beside the book. Together with a missing folder and an existing one outside
  // the data directory, that makes the three ways a path can fail to be a book.
  book_file("../file-book", "x");
  const std::string missing = (book_.parent_path() / "nope").string();
  const std::string file = (book_.parent_path() / "file-book").string();
  for (const std::string& path : {missing, file, std::string("/etc")}) {
    for (const char* command :
         {"rebuild_knowledge_index_command", "ensure_knowledge_index_command"}) {
      EXPECT_EQ(fails(command, {{"bookPath", path}}), "Book path not found: " + path) << command;
    }
  }
  EXPECT_EQ(fails("rebuild_knowledge_index_command", {{"sourcePath", 3}}),
            "invalid args `sourcePath` for command `rebuild_knowledge_index_command`: invalid "
            "type: integer `3`, expected a string");
  // Called directly, without the command around it, the build reports a missing book by throwing.
  EXPECT_THROW(build_knowledge_index(book_ / "nope", std::nullopt), AppError);
}

TEST_F(IndexBuild, AnUnreadableChapterFailsAndKeepsThePreviousIndex) {
  ok("rebuild_knowledge_index_command");
  std::string before = index_file(kFactMapFile);
  book_file("chapters/03-bad.md", "bad \xff bytes");
  std::string error = fails("rebuild_knowledge_index_command");
  // rfind with position 0 can match only at the start, so this checks the prefix of the message.
  EXPECT_EQ(error.rfind("IO error: ", 0), 0u) << error;
  EXPECT_EQ(index_file(kFactMapFile), before);
}

TEST_F(IndexBuild, EnsureBuildsOnlyWhenTheIndexIsMissingOrUnreadable) {
  Json first = ok("ensure_knowledge_index_command", {{"sourcePath", project_.string()}});
  EXPECT_EQ(first["rebuilt"], true);
  EXPECT_EQ(first["factCount"], 17);

  // An index that loads is answered as it is, and nothing is written.
  auto stamp = fs::last_write_time(book_ / "knowledge" / kKnowledgeMetaFile);
  Json second = ok("ensure_knowledge_index_command");
  EXPECT_EQ(to_compact_json(second),
            R"({"factCount":17,"fileCount":8,"rebuilt":false,"symbolCount":4})");
  EXPECT_EQ(fs::last_write_time(book_ / "knowledge" / kKnowledgeMetaFile), stamp);

  // A stored index that cannot be read is built anew.
  fs::remove(book_ / "knowledge" / kSymbolIndexFile);
  EXPECT_EQ(ok("ensure_knowledge_index_command")["rebuilt"], true);
  // Cut off in the middle of the list: the file exists but does not parse, which must count the
  // same as a missing one.
  book_file("knowledge/file-index.json", "{\"files\": [");
  EXPECT_EQ(ok("ensure_knowledge_index_command")["rebuilt"], true);
  EXPECT_EQ(read_file_index(book_).files.size(), 8u);
}

// The paragraph and snippet of each marker found the plain way, one marker
// and one block at a time: what the linear search must give.
struct PlainPlace {
  // Empty when no single block holds the marker, as when it spans a blank line.
  std::optional<std::string> paragraph;
  // Empty as well when the block has nothing but blanks left once the marker is taken out.
  std::optional<std::string> snippet;
  bool operator==(const PlainPlace&) const = default;
};

// Looks for the part after the six characters of "[FACT:" exactly, then checks those six without
// regard to case. For "[FACT:a.rs:1]" in "Intro [fact:a.rs:1]" the rest is found at 12 and the
// answer is 6. Starting at from + 6 keeps a match from reaching back before from. raw must have at
// least six characters.
size_t plain_find(std::string_view block, std::string_view raw, size_t from) {
  std::string_view rest = raw.substr(6);
  for (size_t at = block.find(rest, from + 6); at != std::string_view::npos;
       at = block.find(rest, at + 1)) {
    if (ascii_iequals(block.substr(at - 6, 6), "[FACT:")) return at - 6;
  }
  return std::string_view::npos;
}

// Gives one place per marker, in the order of parse_fact_markers. The first block containing the
// marker's text wins, so a repeat in a later block is still placed in the earlier one. The id
// prefix "c" is the chapter id the tests pass to chapter_facts.
std::vector<PlainPlace> plain_places(const std::string& content) {
  std::vector<PlainPlace> out;
  const std::vector<std::string> blocks = chapter_blocks(content);
  for (const FactMarker& marker : parse_fact_markers(content)) {
    PlainPlace place;
    for (size_t k = 0; k < blocks.size(); ++k) {
      if (plain_find(blocks[k], marker.raw, 0) == std::string_view::npos) continue;
      place.paragraph = "c#block-" + std::to_string(k + 1);
      std::string kept;
      size_t cursor = 0;
      for (size_t at = plain_find(blocks[k], marker.raw, 0); at != std::string_view::npos;
           at = plain_find(blocks[k], marker.raw, cursor)) {
        // Keeps the text between the hits and so drops each copy of this marker, while other
        // markers stay. "Intro [FACT:a.rs:1] and [fact:a.rs:1] again." becomes "Intro  and
        // again."
        kept.append(blocks[k].substr(cursor, at - cursor));
        cursor = at + marker.raw.size();
      }
      kept.append(blocks[k].substr(cursor));
      // Trimmed before the cut, so leading blanks do not use up any of the 200 characters. An
      // ideographic space counts as a blank too.
      std::string_view trimmed = trim_unicode(kept);
      if (!trimmed.empty()) place.snippet = std::string(first_code_points(trimmed, 200));
      break;
    }
    out.push_back(place);
  }
  return out;
}

std::vector<PlainPlace> places_of(const std::vector<FactMapEntry>& facts) {
  std::vector<PlainPlace> out;
  for (const FactMapEntry& fact : facts) out.push_back({fact.paragraphId, fact.contextSnippet});
  return out;
}

TEST(IndexBuildBlocks, MarkersArePlacedAsTheyAreFoundOneByOne) {
  // Covers repeats in another case, markers nested in an unfinished one, a marker broken by a
  // blank line, and long texts where the removed marker or a run of blanks falls near the
  // 200-character cut.
  const std::vector<std::string> cases{
      "Intro [FACT:a.rs:1] and [fact:a.rs:1] again.",
      "[FACT:a.rs:1]   only the marker   [FACT:a.rs:1]\n\n[FACT:a.rs:1]",
      "[FACT:[FACT:a.rs:1] nested [FACT:a.rs:1]\n\nlater [FACT:[fact:a.rs:1]",
      "spans [FACT:a.rs\n\n:1] a blank line [FACT:b.rs:2]",
      "first\n\nsecond [FACT:a.rs:1]\n\n\u3000 [FACT:a.rs:1]\u3000",
      std::string(300, 'x') + "错 [FACT:a.rs:1] " + std::string(300, ' ') + "[FACT:b.rs:2]",
      "\u3000[FACT:a.rs:1] " + std::string(198, 'y') + "\u3000\u3000 [FACT:a.rs:1] \u3000z",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(places_of(chapter_facts("c", "T", text)), plain_places(text)) << text;
  }
  // And on many texts made of the pieces that matter.
  const std::vector<std::string> pieces{"[FACT:", "[fact:", "a.rs:1", "b.rs:2-3", "]", " ",
                                        "\n\n",   "x",      "错",     "\u3000",   ":", "\n"};
  // The fixed seed and the plain remainder give the same texts on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 40); i < n; ++i)
      text += pieces[rng() % pieces.size()];
    // Stops at the first text that differs instead of printing thousands of them.
    ASSERT_EQ(places_of(chapter_facts("c", "T", text)), plain_places(text)) << text;
  }
}

// One long paragraph citing tens of thousands of distinct ranges: the places
// are found in time linear in the chapter, not in its markers times its length.
TEST(IndexBuildBlocks, ALongParagraphOfManyMarkersIsPlacedQuickly) {
  std::string text;
  // Builds two mebibytes without a blank line, so all of it is one block. The start line grows
  // with i, which makes each marker distinct: the first is [FACT:src/f0.rs:1-3], the second
  // [FACT:src/f1.rs:2-4].
  for (int i = 0; text.size() < (2u << 20); ++i) {
    text += "Step " + std::to_string(i) + " runs here [FACT:src/f" + std::to_string(i % 7) +
            ".rs:" + std::to_string(i + 1) + "-" + std::to_string(i + 3) + "] ";
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<FactMapEntry> facts = chapter_facts("c", "T", text);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_GT(facts.size(), 40000u);
  EXPECT_EQ(facts.back().paragraphId, "c#block-1");
  // The second marker's snippet starts with Step 0, not Step 1: a snippet is taken from the start
  // of the block, not from around its marker.
  EXPECT_EQ(facts[1].contextSnippet->substr(0, 16), "Step 0 runs here");
  // A search quadratic in the markers takes minutes here (tens of minutes
  // with the sanitisers); the linear one takes seconds, even on a machine
  // busy with other builds.
  EXPECT_LT(took, std::chrono::seconds(120));
}

TEST(IndexBuildBlocks, ChapterBlocksAndFacts) {
  // Runs of newlines make no empty blocks, and blanks around a block are trimmed.
  EXPECT_EQ(chapter_blocks("a\n\n\n b \n\n\n\nc\r\n\r\nd"),
            (std::vector<std::string>{"a", "b", "c\r\n\r\nd"}));
  // A chapter with more than nine markers: ids count every marker.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "x [FACT:a.rs:1] ";
  std::vector<FactMapEntry> facts = chapter_facts("c", "T", text);
  ASSERT_EQ(facts.size(), 10u);
  EXPECT_EQ(facts[9].id, "c-fact-10");
  // All ten copies are removed from the snippet, not just the tenth, which leaves the two blanks
  // that stood around each marker between one x and the next.
  EXPECT_EQ(facts[9].contextSnippet, "x  x  x  x  x  x  x  x  x  x");
}

}  // namespace
}  // namespace qv
