// The book-derived map: modules from the outline, the reading path or the
// dependency passes, concepts from the glossary, key functions ranked by the
// facts that cite them, and the two copies it writes.
#include "services/project_map/book_map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "common/app_error.h"
#include "common/hash.h"
#include "lib/host.h"
#include "project_map/map_fixture.h"
#include "services/project_map/map_store.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Passed to the builder in place of the current time, so the map compared with the stored fixture
// is the same on each run.
constexpr const char* kBookBuiltAt = "2026-03-08T10:00:00+00:00";

// Writes book records to disk and flattens the maps built from them into lists of strings, so a
// whole path or function list is compared in one expectation and a failure prints readable text.
class BookMap : public ::testing::Test {
 protected:
  // A book under the data directory's books folder with the three records.
  fs::path book(const std::string& outline, const std::string& meta = R"({"projectName":"p"})",
                const std::string& glossary = R"({"terms":[]})") {
    // The counter rises before it is used, giving b1, b2 and so on, so a test that makes several
    // books never overwrites an earlier one.
    fs::path dir = books_dir() / "group" / ("b" + std::to_string(++books_));
    write(dir / "meta.json", meta);
    write(dir / "outline.json", outline);
    write(dir / "glossary.json", glossary);
    return dir;
  }
  // Makes missing parent folders and replaces the whole file, which lets a test rewrite one record
  // of a book and build again.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // A step without a reason shows as "(none)", which keeps it apart from a step whose reason is an
  // empty text.
  static std::vector<std::string> path_of(const ProjectMap& map) {
    std::vector<std::string> out;
    for (const auto& s : map.learning_path) {
      out.push_back(s.id + "|" + s.title + "|" + s.kind + "|" + s.reason.value_or("(none)"));
    }
    return out;
  }
  // Each step's title and reason as the interface words them: "title key|reason key(titles)".
  static std::vector<std::string> messages_of(const ProjectMap& map) {
    // A missing message becomes "-". Titles follow the key in brackets, joined by commas, as in
    // mapHeuristics.chapterAfter(A); a message without a title list gets no brackets.
    auto said = [](const std::optional<MapText>& m) {
      if (!m) return std::string("-");
      std::string out = m->key;
      if (m->titles) {
        out += "(";
        for (size_t i = 0; i < m->titles->size(); ++i) out += (i ? "," : "") + (*m->titles)[i];
        out += ")";
      }
      return out;
    };
    std::vector<std::string> out;
    for (const auto& s : map.learning_path) {
      out.push_back(said(s.title_message) + "|" + said(s.reason_message));
    }
    return out;
  }
  // A key function as "name file:start-end count".
  static std::vector<std::string> functions_of(const ProjectMap& map) {
    std::vector<std::string> out;
    for (const auto& f : map.key_functions) {
      out.push_back(f.name + " " + f.file_path + ":" + std::to_string(f.start_line) + "-" +
                    std::to_string(f.end_line) + " " + std::to_string(f.fact_count));
    }
    return out;
  }

  // A member, so it stands from before the test body until after it; the tests ask for the books
  // folder and the data directory only in between.
  test::IsolatedHome home_;
  int books_ = 0;
};

// The records mix in values of the wrong type and ids that name no chapter, such as the number in
// keyFiles and ch9 in the reading path. Comparing the whole map text with the fixture covers how
// each of them is handled.
TEST_F(BookMap, WorkedBookGolden) {
  // The chapters are listed out of order (2, 1, 2.0), and ch-core spells its key file with a
  // backslash while the knowledge files write src/lib.rs.
  const fs::path dir = book(
      R"({"bookTitle":"深入 counter","summary":"一本关于计数器的书",
          "chapters":[
            {"id":"ch-core","title":"核心","summary":"  计数逻辑  ","order":2,
             "keyFiles":["src\\lib.rs"],"dependsOn":["ch-intro"]},
            {"id":"ch-intro","title":"入门","summary":"","order":1,"keyFiles":["src/main.rs"]},
            {"id":"ch-test","title":"测试","order":2.0,"keyFiles":["tests/t.rs",7]},
            "not a chapter"],
          "readingPath":["preface","ch-intro","ch-core",3,"ch9","about"]})",
      R"({"projectName":"counter","techStack":["Rust",1,"Cargo"],"sourcePath":"/src/counter"})",
      R"({"terms":[{"term":"Tick","firstChapterId":"ch-core"},{"term":"Crate"},
                   {"term":"Orphan","firstChapterId":"ch9"},{"definition":"no term"},"x"]})");
  // The knowledge files as the quick readers read them and, with a member
  // they leave to the strict reader, as that one reads them: the same map.
  // Escapes spell the paths and names the map shows, and a fact id given twice
  // belongs to a file that is not a key file.
  for (const std::string extra : {"", R"("x":0,)"}) {
    write(dir / "knowledge/book-links.json", "{" + extra + R"("links":[
      {"filePath":"src\/lib.rs","name":"ti\u0063k","kind":"function","startLine":1,"endLine":5,
       "chapterIds":["ch-core"],"factIds":["f1"]},
      {"filePath":"src/main.rs","name":"main","kind":"function","startLine":1,"endLine":9,
       "chapterIds":["ch-intro"],"factIds":["f2","f3","f4","f5"]},
      {"filePath":"src/lib.rs","name":"reset","kind":"function","startLine":7,"endLine":9,
       "chapterIds":["ch-core"],"factIds":["f6"]},
      {"filePath":"src/other.rs","name":"skip","kind":"function","startLine":1,"endLine":2,
       "chapterIds":["ch-core"],"factIds":["f7"]}]})");
    // The two records agree only in part: f3 to f7 are cited by the links but absent here, while
    // f8 and f9 are here but in no link.
    write(dir / "knowledge/fact-map.json", "{" + extra + R"("facts":[
      {"id":"f1","chapterId":"ch-core","chapterTitle":"核心","filePath":"\u0073rc/lib.rs","startLine":2,"endLine":3},
      {"id":"f8","chapterId":"ch-core","chapterTitle":"核\"心\"","filePath":"src/lib.rs","startLine":5,"endLine":7,
       "paragraphId":null,"contextSnippet":"let q = \"\\n\";\n"},
      {"id":"f1","chapterId":"ch-core","chapterTitle":"核心","filePath":"src/other.rs","startLine":1,"endLine":2},
      {"id":"f9","chapterId":"ch-core","chapterTitle":"核心","filePath":"src/lib.rs","startLine":9,"endLine":12},
      {"id":"f2","chapterId":"ch-intro","chapterTitle":"入门","filePath":"src/main.rs","startLine":20,"endLine":30}]})");
    ProjectMap map = book_project_map(dir, kBookBuiltAt);
    // The value of extra printed on a failure tells the rounds apart: it is empty for the quick
    // readers and holds the added member for the strict one.
    EXPECT_EQ(project_map_to_pretty_text(map), test::map_fixture("book-map.json")) << extra;
  }
}

// Without a reading path the chapters are ordered by what they depend on. Here a needs nothing, c
// needs a and b needs c, so a, c, b comes out although the outline order is a, b, c.
TEST_F(BookMap, FallbackPathFollowsDependenciesInPasses) {
  // The arguments are JSON texts pasted in as they are, so a dependency list must come with its
  // own brackets and quotes.
  auto outline = [](const std::string& b_deps, const std::string& c_deps) {
    return R"({"chapters":[{"id":"a","title":"A","order":1},{"id":"b","title":"B","order":2,"dependsOn":)" +
           b_deps + R"(},{"id":"c","title":"C","order":3,"dependsOn":)" + c_deps + "}]}";
  };
  // The plain reason names a dependency by its id, the small a, where the message form below gives
  // its title, the capital A.
  EXPECT_EQ(path_of(book_project_map(book(outline(R"(["c"])", R"(["a"])")), kBookBuiltAt)),
            (std::vector<std::string>{
                "preface|前言|preface|了解本书目标与生成声明。",
                "prerequisites|阅读前必读|prerequisites|补齐阅读本书所需的前置背景。",
                "a|A|chapter|基础模块，建议优先阅读。",
                "c|C|chapter|依赖 a 后再读本章，便于理解上下文。",
                "b|B|chapter|依赖 c 后再读本章，便于理解上下文。",
                "glossary|术语表|glossary|回顾全书关键概念定义。",
                "about|关于原项目|about|回到原项目背景与仓库信息。",
            }));
  // The same reasons kept as message keys that name the chapters by title.
  EXPECT_EQ(messages_of(book_project_map(book(outline(R"(["c"])", R"(["a"])")), kBookBuiltAt)),
            (std::vector<std::string>{
                "mapHeuristics.prefaceTitle|mapHeuristics.prefaceReason",
                "mapHeuristics.prerequisitesTitle|mapHeuristics.prerequisitesReason",
                "-|mapHeuristics.chapterFirst",
                "-|mapHeuristics.chapterAfter(A)",
                "-|mapHeuristics.chapterAfter(C)",
                "mapHeuristics.glossaryTitle|mapHeuristics.glossaryReason",
                "mapHeuristics.aboutTitle|mapHeuristics.aboutReason",
            }));
  // Now b waits for c and c for b, so no pass can place either. They are appended in outline order
  // with a reason of their own, and the path still holds each chapter once.
  auto cycle = path_of(book_project_map(book(outline(R"(["c"])", R"(["b","x"])")), kBookBuiltAt));
  // Cuts the two special steps at each end, leaving the chapters alone.
  EXPECT_EQ(std::vector<std::string>(cycle.begin() + 2, cycle.end() - 2),
            (std::vector<std::string>{"a|A|chapter|基础模块，建议优先阅读。",
                                      "b|B|chapter|按大纲顺序继续阅读。",
                                      "c|C|chapter|按大纲顺序继续阅读。"}));

  // No chapters, or a reading path without a text: the four special steps
  // around whatever chapters there are.
  for (const char* o : {R"({"chapters":[]})", R"({"chapters":{},"readingPath":[]})",
                        R"({"readingPath":[1,2,null]})"}) {
    // A chapters member that is an object, or is missing, counts as no chapters just as the empty
    // array does, and none of these makes the build fail.
    std::vector<std::string> ids;
    for (const auto& s : book_project_map(book(o), kBookBuiltAt).learning_path) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"preface", "prerequisites", "glossary", "about"}))
        << o;
  }
  // Of chapters sharing an id only the last one takes part.
  auto twice = book_project_map(
      book(R"({"chapters":[{"id":"a","title":"A1","order":1},{"id":"a","title":"A2","order":2}]})"),
      kBookBuiltAt);
  // Index 2 is the first chapter step, after preface and prerequisites. Five steps in all leave
  // room for one chapter, so A1 has none.
  EXPECT_EQ(path_of(twice)[2], "a|A2|chapter|基础模块，建议优先阅读。");
  EXPECT_EQ(path_of(twice).size(), 5u);
}

// Chapters with missing, mistyped or extreme values still become modules. Each value is read
// leniently by itself, so a bad one costs neither its chapter nor the others.
TEST_F(BookMap, ChapterModulesFromLooseOutlineValues) {
  const std::string blanks(3, ' ');
  std::string long_summary = blanks;
  // Even positions get a one-byte letter and odd ones a three-byte character, so a cut counted in
  // bytes would give another length than one counted in characters.
  for (int i = 0; i < 300; ++i) long_summary += (i % 2 ? "字" : "a");
  Json outline = {{"chapters",
                   {{{"id", "x"}, {"title", "X"}, {"summary", long_summary}, {"order", 2}},
                    {{"id", "y"}, {"title", ""}, {"summary", "   "}, {"order", 1}},
                    {{"id", 5}, {"title", "Z"}, {"order", 2}},
                    {{"id", "neg"}, {"order", -1}},
                    {{"id", "big"}, {"order", 4294967297ull}}}}};
  // A meta.json that is an array and a glossary without terms are accepted; what they would have
  // supplied falls back to placeholders or stays empty.
  ProjectMap map = book_project_map(book(outline.dump(), "[]", "{}"), kBookBuiltAt);
  std::vector<std::string> order;
  for (const auto& m : map.modules) order.push_back(m.id + ":" + std::to_string(m.order));
  // Modules are sorted by order, and ties keep their outline order. The order -1 reads as 0, and
  // 4294967297, which is 2^32 + 1, comes out as 1 and so lands behind y. The numeric id 5 is not a
  // text and becomes an empty id.
  EXPECT_EQ(order, (std::vector<std::string>{"neg:0", "y:1", "big:1", "x:2", ":2"}));
  // The chapter neg has no title at all, so it gets the placeholder together with the message key
  // that lets the interface word it.
  EXPECT_EQ(map.modules[0].title, "章节");
  EXPECT_EQ(map.modules[0].title_message->key, "mapHeuristics.bookMapChapter");
  // An empty title that is present is kept as given, and only a missing one is replaced; hence no
  // message here.
  EXPECT_EQ(map.modules[1].title, "");
  EXPECT_FALSE(map.modules[1].title_message);
  // The blank summary is stored unchanged, yet it counts as empty when the focus is chosen, so the
  // focus takes the default text.
  EXPECT_EQ(map.modules[1].summary, "   ");
  EXPECT_EQ(map.modules[1].core_focus, "本章核心模块与关键源码文件");
  EXPECT_EQ(map.modules[1].core_focus_message->key, "mapHeuristics.chapterFocus");
  // This module is x, whose focus comes from its own summary, so there is no message to translate.
  EXPECT_FALSE(map.modules[3].core_focus_message);
  const std::string& focus = map.modules[3].core_focus;
  // The three leading blanks are trimmed before the cut; the first four bytes are one letter and
  // one three-byte character.
  EXPECT_EQ(focus.substr(0, 4), "a字");
  EXPECT_EQ(focus.size(), 60u * 1 + 60u * 3) << "120 characters: 60 ASCII and 60 of three bytes";
  // The array given as meta.json holds no project name and the outline no book title, so both take
  // placeholders with message keys, while the summary simply stays empty.
  EXPECT_EQ(map.overview.project_name, "项目");
  EXPECT_EQ(map.overview.project_name_message->key, "mapHeuristics.bookMapProject");
  EXPECT_EQ(map.overview.book_title, "未命名书籍");
  EXPECT_EQ(map.overview.book_title_message->key, "mapHeuristics.bookMapUntitledBook");
  EXPECT_EQ(map.overview.summary, "");
  EXPECT_TRUE(map.overview.tech_stack.empty());
}

// Forty-six links compete for thirty places, which shows the ranking, the cap and the match on
// file paths together. The later builds change only the links, to show when the symbol index takes
// over.
TEST_F(BookMap, KeyFunctionsFromLinksOrSymbols) {
  // A backslash in a key file is read as a slash, so src\app.rs matches the links to src/app.rs. A
  // leading ./ is not removed.
  const fs::path dir = book(R"({"chapters":[{"id":"a","order":1,"keyFiles":["src\\app.rs"]},
                                            {"id":"b","order":2,"keyFiles":["./src/lib.rs"]}]})");
  std::string links = R"({"links":[)";
  // Start lines fall as i rises, from 100 for f0 to 56 for f44, so sorting by line reverses the
  // order of writing. Each third link, from f0 to f42, cites two facts, which makes fifteen of
  // them.
  for (int i = 0; i < 45; ++i) {
    links += std::string(i ? "," : "") + R"({"filePath":"src/app.rs","name":"f)" +
             std::to_string(i) + R"(","kind":"function","startLine":)" + std::to_string(100 - i) +
             R"(,"endLine":)" + std::to_string(100 - i) + R"(,"chapterIds":["a"],"factIds":[)" +
             (i % 3 == 0 ? R"("x","y")" : R"("x")") + "]}";
  }
  // Four facts would put dot ahead of all the others if its file counted as a key file, so f42 in
  // first place shows that it was left out.
  links += R"(,{"filePath":"src/lib.rs","name":"dot","kind":"function","startLine":1,"endLine":1,)"
           R"("chapterIds":["b"],"factIds":["z","z","z","z"]}]})";
  write(dir / "knowledge/book-links.json", links);
  // Written once and left in place, so what the three builds below return depends only on the
  // state of book-links.json.
  write(
      dir / "knowledge/symbol-index.json",
      R"({"symbols":[{"filePath":"src/app.rs","name":"sym","kind":"struct","startLine":3,"endLine":4}]})");
  auto functions = functions_of(book_project_map(dir, kBookBuiltAt));
  ASSERT_EQ(functions.size(), 30u);
  // The fifteen cited twice first, by line, then the others by line; nothing
  // of "./src/lib.rs", which names no indexed path.
  EXPECT_EQ(functions[0], "f42 src/app.rs:58-58 2");
  EXPECT_EQ(functions[14], "f0 src/app.rs:100-100 2");
  EXPECT_EQ(functions[15], "f44 src/app.rs:56-56 1");

  // Links present but empty: no key functions, the symbol index unused.
  write(dir / "knowledge/book-links.json", R"({"links":[]})");
  EXPECT_TRUE(book_project_map(dir, kBookBuiltAt).key_functions.empty());
  // Links unreadable: the symbol index.
  write(dir / "knowledge/book-links.json", R"({"links":[{"name":"n"}]})");
  // A link with only a name lacks the other members, and that makes the whole file unreadable. A
  // symbol brings no fact ids, hence the count 0, and a struct is listed as well as a function.
  EXPECT_EQ(functions_of(book_project_map(dir, kBookBuiltAt)),
            std::vector<std::string>{"sym src/app.rs:3-4 0"});
}

TEST_F(BookMap, RecordsReadAsTheGenericReaderReadsThem) {
  // A key given twice counts with its last value, whether the outline is
  // walked as the fast parser read it or, nested too deep for that parser,
  // as the generic reader read it.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // The second round adds an array nested a hundred deep under a key of its own, which changes the
  // reader used but must not change the map.
  for (const std::string& extra : {std::string(), R"(,"deep":)" + deep}) {
    // The repeats sit at both levels: bookTitle comes again after the chapters, title and order
    // within the chapter. Keeping the first values would give x, first and 1 instead of T, A and
    // 3.
    const fs::path dir = book(
        R"({"bookTitle":"x","chapters":[{"id":"a","title":"first","title":"A","order":1,"order":3,
             "keyFiles":["src/a.rs"]}],"bookTitle":"T")" +
        extra + "}");
    ProjectMap map = book_project_map(dir, kBookBuiltAt);
    EXPECT_EQ(map.overview.book_title, "T") << extra;
    ASSERT_EQ(map.modules.size(), 1u) << extra;
    EXPECT_EQ(map.modules[0].title, "A") << extra;
    EXPECT_EQ(map.modules[0].order, 3u) << extra;

    // A link whose fact ids are not all texts makes the links unreadable,
    // though only their number is used: the symbol index stands in.
    write(
        dir / "knowledge/symbol-index.json",
        R"({"symbols":[{"filePath":"src/a.rs","name":"sym","kind":"struct","startLine":3,"endLine":4}]})");
    write(dir / "knowledge/book-links.json",
          R"({"links":[{"filePath":"src/a.rs","name":"f","kind":"function","startLine":1,)"
          R"("endLine":2,"chapterIds":["a"],"factIds":["x",1]}]})");
    EXPECT_EQ(functions_of(book_project_map(dir, kBookBuiltAt)),
              std::vector<std::string>{"sym src/a.rs:3-4 0"});
  }
}

TEST_F(BookMap, BuildWritesTheBookCopyAndTheProjectCopy) {
  // The source path ends in a blank, which must survive into the lookup of the project folder.
  const fs::path with_source = book(R"({"chapters":[{"id":"a","order":1}]})",
                                    R"({"projectName":"p","sourcePath":"/src/p "})");
  ProjectMap map = build_book_project_map(with_source.string());
  EXPECT_EQ(map.map_source, "book-heuristic");
  // The reader's result is empty when there is no usable file, so this comparison fails for a
  // missing copy as well as for a different one.
  EXPECT_EQ(read_project_map_file(with_source / "project-map.json"), map);
  EXPECT_EQ(read_project_map_file(project_map_dir("/src/p ") / "project-map.json"), map);
  // A copy this build wrote and someone damaged since is still set aside.
  write(with_source / "project-map.json", "{\"version\": 1");
  // The content is cut off JSON. The build must move it to a new name before writing, or the
  // damaged text would be lost.
  build_book_project_map(with_source.string());
  EXPECT_TRUE(read_project_map_file(with_source / "project-map.json"));
  size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(with_source)) {
    // Each matching name adds 1; the prefix is compared because the rest of the name is not fixed
    // here.
    aside += entry.path().filename().string().starts_with("project-map.json.unreadable-");
  }
  EXPECT_EQ(aside, 1u);

  // A source path that is a number counts as none, so only the book copy is written. If 7 were
  // turned into text, its hash would name the folder looked for below.
  const fs::path numeric_source = book(R"({"chapters":[]})", R"({"sourcePath":7})");
  build_book_project_map(numeric_source.string());
  EXPECT_TRUE(fs::exists(numeric_source / "project-map.json"));
  EXPECT_FALSE(fs::exists(data_dir() / "projects" / sha256_hex("7")));

  // The first of the three records that fails decides; nothing is written.
  const fs::path no_glossary = book(R"({"chapters":[]})");
  fs::remove(no_glossary / "glossary.json");
  try {
    build_book_project_map(no_glossary.string());
    // Reached only if the build did not throw; FAIL records the failure and leaves the test at
    // once.
    FAIL() << "built without a glossary";
  } catch (const AppError& e) {
    EXPECT_TRUE(e.text().starts_with("IO error: ")) << e.text();
  }
  // Two records are bad now, an empty meta.json and the missing glossary. The message is about the
  // empty file, so meta.json is read before the glossary.
  write(no_glossary / "meta.json", "");
  try {
    build_book_project_map(no_glossary.string());
    FAIL() << "built from an empty meta.json";
  } catch (const AppError& e) {
    EXPECT_TRUE(e.text().starts_with("File is empty: ")) << e.text();
  }
  EXPECT_FALSE(fs::exists(no_glossary / "project-map.json"));
}

// A command's outcome as plain text: the reply as JSON when ok, otherwise the bare failure message
// without JSON quotes.
struct Call {
  bool ok = false;
  std::string text;
};

Call call(Host& host, const std::string& name, const Json& args) {
  test::CommandResult r = test::call_command(host.dispatcher(), name, args);
  return {r.ok, r.ok ? r.value.dump() : r.value.get<std::string>()};
}

TEST_F(BookMap, LoadCommandAnswersTheStoredCopyElseRebuilds) {
  // Made in the test body, so the isolated home is already in place when the host starts.
  Host host;
  const fs::path dir = book(R"({"chapters":[{"id":"a","title":"A","order":1}]})");
  const std::string book_path = dir.string();

  // A readable copy is answered as it is, even without modules.
  ProjectMap stored = test::small_map();
  stored.modules.clear();
  write_project_map_file(dir / "project-map.json", stored);
  Call loaded = call(host, "load_project_map_command", {{"bookPath", book_path}});
  ASSERT_TRUE(loaded.ok) << loaded.text;
  // A rebuild would have given one module for chapter a, so the empty list shows that the stored
  // copy was answered.
  EXPECT_EQ(Json::parse(loaded.text)["modules"], Json::array());

  // An unreadable copy is set aside and replaced by the rebuilt map.
  write(dir / "project-map.json", "{\"version\": 1, \"builtAt\": ");
  // The load succeeds in spite of the damaged file: the caller gets the rebuilt map, and the same
  // kind of map is on disk afterwards.
  loaded = call(host, "load_project_map_command", {{"bookPath", book_path}});
  ASSERT_TRUE(loaded.ok) << loaded.text;
  EXPECT_EQ(Json::parse(loaded.text)["mapSource"], "book-heuristic");
  EXPECT_EQ(Json::parse(loaded.text)["modules"][0]["title"], "A");
  EXPECT_EQ(read_project_map_file(dir / "project-map.json")->map_source, "book-heuristic");
  size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    aside += entry.path().filename().string().starts_with("project-map.json.unreadable-");
  }
  EXPECT_EQ(aside, 1u);

  // Rebuilding replaces even a readable copy.
  write_project_map_file(dir / "project-map.json", stored);
  Call rebuilt = call(host, "rebuild_project_map_command", {{"bookPath", book_path}});
  ASSERT_TRUE(rebuilt.ok) << rebuilt.text;
  // The stored copy had no modules; the one module comes from the outline.
  EXPECT_EQ(read_project_map_file(dir / "project-map.json")->modules.size(), 1u);

  test::TempDir elsewhere;
  const std::string file = elsewhere.write("f", "").string();
  // A missing path, a plain file and an existing folder outside the books folder give the same
  // message, from both commands.
  for (const std::string& path : {std::string("/no/such/book"), file, elsewhere.path().string()}) {
    for (const char* command : {"load_project_map_command", "rebuild_project_map_command"}) {
      EXPECT_EQ(call(host, command, {{"bookPath", path}}).text, "Book path not found: " + path);
    }
  }
}

}  // namespace
}  // namespace qv
