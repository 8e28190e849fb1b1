// Merging a book into "full-book.md" and its copy inside the project.
#include "services/books/book_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-03-12 and 2026-03-13, 10:00 UTC.
const SystemTime kDay1 = SystemTime(std::chrono::seconds(1773309600));
// Exactly one day later, so the date in a copy's name moves from 20260312 to 20260313 and the time
// of day stays the same.
const SystemTime kDay2 = kDay1 + 24h;

const FrontMatterTexts kNoFront{};

// Gives each test a fresh folder with an existing project beside its books. A merge writes in two
// places, full-book.md in the book folder and a dated copy with its index.json in the project, and
// the helpers read the second.
class BookMerge : public testing::Test {
 protected:
  // A book folder with the given meta, an outline of two chapters and their
  // files, whose project is the folder "project".
  fs::path book(const std::string& name, Json meta) {
    const fs::path dir = dir_ / name;
    // A sourcePath set by the caller wins, which lets a test point a book at a project that is
    // missing or not a folder.
    if (!meta.contains("sourcePath")) meta["sourcePath"] = project().string();
    dir_.write(name + "/meta.json", meta.dump());
    // The reading path starts as "old", so a test can tell a replaced value from one left alone.
    dir_.write(name + "/outline.json",
               R"({"chapters":[{"id":"c1","order":1,"title":"Intro"},)"
               R"({"id":"c2","order":2,"title":"事件循环"}],"readingPath":["old"]})");
    dir_.write(name + "/chapters/01-intro.md", "Intro text [FACT:src/a.rs:1-2]\n");
    // The blank lines around the text are there to show that a merge does not trim chapters.
    dir_.write(name + "/chapters/02-.md", "\n\nLoop text, kept as stored.\n\n");
    return dir;
  }
  fs::path project() const { return dir_ / "project"; }
  fs::path copies() const { return project() / ".quorvelant/books"; }
  // Sorted because directory order is unspecified. The folder is created by the merge, so calling
  // this before a copy exists throws.
  std::vector<std::string> copy_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(copies())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  Json index() const { return read_json_file(copies() / "index.json"); }
  // A failed project copy is reported on stderr instead of being thrown, so this is how tests see
  // it.
  std::string merge_capturing_stderr(const fs::path& b, SystemTime when) {
    testing::internal::CaptureStderr();
    merge_full_book(b, kNoFront, {}, when);
    return testing::internal::GetCapturedStderr();
  }

  void SetUp() override { fs::create_directories(project()); }
  test::TempDir dir_;
};

TEST_F(BookMerge, FullBookMatchesTheGoldenFile) {
  const fs::path b = book("b", {{"id", "b1"}, {"title", "Hello"}});
  // The four texts cover padding around the content, whitespace alone, a final newline and none.
  const FrontMatterTexts front{"\n\n  # Preface\n\nWelcome.  \n", "  \n\t", "## Glossary\n- term\n",
                               "About **the** project"};
  // The reading path reverses the outline's order, so finding it stored below shows that it came
  // from this argument.
  MergedBook merged = merge_full_book(b, front, {"c2", "c1"}, kDay1);
  EXPECT_EQ(merged.chapter_count, 2u);
  EXPECT_EQ(merged.full_book_file, b / "full-book.md");
  // Building a path from a null pointer is undefined, so the test stops here if the variable is
  // not set.
  const char* src = std::getenv("QV_TEST_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(test::slurp(b / "full-book.md"),
            test::slurp(fs::path(src) / "tests/books/golden/full-book.md"));
  EXPECT_EQ(read_json_file(b / "outline.json")["readingPath"], Json::parse(R"(["c2","c1"])"));
  // The project copy holds exactly the merged text.
  EXPECT_EQ(test::slurp(copies() / "hello_20260312.md"), test::slurp(b / "full-book.md"));
}

TEST_F(BookMerge, BlankFrontMatterAndNoChapters) {
  const fs::path b = book("b", {{"id", "b1"}, {"title", "Hello"}});
  merge_full_book(b, kNoFront, {}, kDay1);
  // Each part is the break marker, a heading and the stored text, with two newlines between parts.
  // The first chapter's own newline plus those two makes three, and the second chapter's two
  // leading newlines after its heading make four. Nothing is added after the last part.
  EXPECT_EQ(test::slurp(b / "full-book.md"),
            "<!-- chapter-break -->\n\n## 第 1 章 Intro\n\nIntro text [FACT:src/a.rs:1-2]\n\n\n"
            "<!-- chapter-break -->\n\n## 第 2 章 事件循环\n\n\n\nLoop text, kept as stored.\n\n");
  // An empty reading path is stored as an empty array; it does not leave the old value in place.
  EXPECT_EQ(read_json_file(b / "outline.json")["readingPath"], Json::array());

  fs::remove_all(b / "chapters");
  // The outline still lists two chapters, so the count of 0 comes from the chapter files. The id
  // "x", which matches no chapter, is not refused, and of the front matter only the non-blank "G"
  // is written.
  MergedBook empty = merge_full_book(b, {"", "", "G", ""}, {"x"}, kDay1);
  EXPECT_EQ(empty.chapter_count, 0u);
  EXPECT_EQ(test::slurp(b / "full-book.md"), "<!-- chapter-break -->\n\nG");
  // Both merges were for the same book, so the index still has one entry.
  EXPECT_EQ(index().size(), 1u);
}

TEST_F(BookMerge, ChapterHeadingsFollowTheBookLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"en-US", "## Chapter 1 Intro"},
      {"de-DE", "## Kapitel 1 Intro"},
      {"zh-TW", "## 第 1 章 Intro"},
      {"zh-CN", "## 第 1 章 Intro"},
      {"", "## 第 1 章 Intro"},
  };
  for (const auto& [language, heading] : cases) {
    Json meta = {{"id", "b1"}, {"title", "Hello"}};
    // The empty string stands for a meta without the key, so that case tests the fallback to the
    // Chinese heading.
    if (*language) meta["bookLanguage"] = language;
    const fs::path b = book(std::string("lang-") + language, meta);
    const std::string text = merge_book_text(b, kNoFront, nullptr);
    // Cuts the text just before the first chapter's body. If the body is not found, the whole text
    // is compared and the check fails.
    EXPECT_EQ(text.substr(0, text.find("\n\nIntro text")),
              std::string("<!-- chapter-break -->\n\n") + heading)
        << language;
  }
}

TEST_F(BookMerge, MergeFaults) {
  const fs::path b = book("b", {{"id", "b1"}});
  // A lone E9 at the end is not valid UTF-8. Chapters are read before anything is written, so no
  // full-book.md may appear.
  dir_.write("b/chapters/03-bad.md", "caf\xE9");
  EXPECT_THROW(merge_full_book(b, kNoFront, {}, kDay1), AppError);
  EXPECT_FALSE(fs::exists(b / "full-book.md"));
  fs::remove(b / "chapters/03-bad.md");

  // The outline is read after the book and its copy are written.
  dir_.write("b/outline.json", "{ broken");
  EXPECT_THROW(merge_full_book(b, kNoFront, {}, kDay1), AppError);
  EXPECT_TRUE(fs::exists(b / "full-book.md"));
  // The broken outline must stay byte for byte as it was, so its content is not lost. The same
  // holds for the array below, which parses but has no place for a reading path.
  EXPECT_EQ(test::slurp(b / "outline.json"), "{ broken");
  dir_.write("b/outline.json", "[]");
  EXPECT_THROW(merge_full_book(b, kNoFront, {}, kDay1), AppError);
  EXPECT_EQ(test::slurp(b / "outline.json"), "[]");

  // A book that cannot be written says which file.
  dir_.write("b/outline.json", "{}");
  fs::remove(b / "full-book.md");
  fs::create_directories(b / "full-book.md" / "in-the-way");
  try {
    merge_full_book(b, kNoFront, {}, kDay1);
    // The check of the message sits in the catch, so without this line a merge that succeeded
    // would pass unnoticed.
    ADD_FAILURE() << "merged over a folder";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(),
              "IO error: " + (b / "full-book.md").string() + ": Is a directory (os error 21)");
  }
}

TEST_F(BookMerge, ProjectCopyPerBookAndDay) {
  // An entry of another project's book keeps its place.
  dir_.write("project/.quorvelant/books/index.json",
             R"([{"id":"other","fileName":"o.md"},"odd",{"fileName":"p.md"}])");
  const fs::path b = book("b", {{"id", "b1"}, {"title", "Event Loop"}, {"sourceHash", "h1"}});
  merge_full_book(b, kNoFront, {}, kDay1);
  merge_full_book(b, kNoFront, {}, kDay1);  // the same day: replaced
  EXPECT_EQ(copy_files(), (std::vector<std::string>{"event-loop_20260312.md", "index.json"}));
  Json list = index();
  // Three foreign entries plus one for this book; the second merge replaced its entry and did not
  // add another.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]["fileName"], "event-loop_20260312.md");
  EXPECT_EQ(list[3]["sourceHash"], "h1");
  EXPECT_EQ(list[3]["updatedAt"], "2026-03-12T10:00:00+00:00");
  // Fails if an entry's closing brace stands at the start of a line just before the closing
  // bracket; an indented brace passes.
  EXPECT_EQ(test::slurp(copies() / "index.json").find("\n}\n]"), std::string::npos);

  merge_full_book(b, kNoFront, {}, kDay2);  // another day: a second copy, one entry
  EXPECT_EQ(copy_files(), (std::vector<std::string>{"event-loop_20260312.md",
                                                    "event-loop_20260313.md", "index.json"}));
  list = index();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["id"], "other");
  // Even an element that is not an object is carried over untouched.
  EXPECT_EQ(list[1], "odd");
  EXPECT_EQ(list[3]["fileName"], "event-loop_20260313.md");

  // Another book of the same title on the same day gets its own copy; merged
  // again, it replaces that copy. The first book still replaces its own.
  const fs::path c =
      book("c", {{"id", "a1111111-1111-4111-8111-111111111111"}, {"title", "Event Loop"}});
  // The first book already owns event-loop_20260313.md, so this copy gets the first part of its
  // book's id, a1111111, as a suffix.
  merge_full_book(c, kNoFront, {}, kDay2);
  merge_full_book(c, kNoFront, {}, kDay2);
  merge_full_book(b, kNoFront, {}, kDay2);
  EXPECT_EQ(copy_files(),
            (std::vector<std::string>{"event-loop_20260312.md", "event-loop_20260313.md",
                                      "event-loop_20260313_a1111111.md", "index.json"}));
  list = index();
  ASSERT_EQ(list.size(), 5u);
  // A merged book's entry is taken out and appended again. b merged last, so it moved behind c,
  // while the three foreign entries kept their places.
  EXPECT_EQ(list[3]["fileName"], "event-loop_20260313_a1111111.md");
  EXPECT_EQ(list[4]["fileName"], "event-loop_20260313.md");

  // A title wholly in Chinese, or none.
  merge_full_book(book("d", {{"id", "d"}, {"title", "事件循环"}}), kNoFront, {}, kDay1);
  // A title that is not a string falls back to "book". The Chinese title of d leaves nothing
  // before the underscore, so its copy is named by the date alone.
  merge_full_book(book("e", {{"id", "e"}, {"title", 5}}), kNoFront, {}, kDay1);
  EXPECT_TRUE(fs::exists(copies() / "_20260312.md"));
  EXPECT_TRUE(fs::exists(copies() / "book_20260312.md"));
}

TEST_F(BookMerge, AnUnreadableListIsMovedAside) {
  const fs::path b = book("b", {{"id", "b1"}, {"title", "T"}});
  // The first text is cut off and does not parse; the second parses but is not an array. Both
  // count as unreadable, and a new list holding only this book takes their place.
  for (const char* broken : {R"([{"id":"x"},)", R"({"id":"x"})"}) {
    dir_.write("project/.quorvelant/books/index.json", broken);
    merge_full_book(b, kNoFront, {}, kDay1);
    EXPECT_EQ(index().size(), 1u);
  }
  // The suffix uses the time passed to the merge. Both rounds share it, so the second file gets
  // "-2" and does not overwrite the first.
  EXPECT_EQ(test::slurp(copies() / "index.json.unreadable-20260312T100000Z"), R"([{"id":"x"},)");
  EXPECT_EQ(test::slurp(copies() / "index.json.unreadable-20260312T100000Z-2"), R"({"id":"x"})");
}

TEST_F(BookMerge, NoCopyWithoutAProjectFolder) {
  // No path, an empty one, a folder that does not exist, and a path that names a file.
  for (const Json& source : {Json(nullptr), Json(""), Json((dir_ / "missing").string()),
                             Json((dir_ / "b/meta.json").string())}) {
    Json meta = {{"id", "b1"}};
    if (!source.is_null()) meta["sourcePath"] = source;
    const fs::path b = book("b", meta);
    // book() fills in a missing sourcePath, so the case without one has to be made by removing the
    // key afterwards.
    if (source.is_null()) {
      Json m = read_json_file(b / "meta.json");
      m.erase("sourcePath");
      write_file_atomic(b / "meta.json", m.dump());
    }
    merge_full_book(b, kNoFront, {"c1"}, kDay1);
    EXPECT_TRUE(fs::exists(b / "full-book.md"));
    EXPECT_EQ(read_json_file(b / "outline.json")["readingPath"], Json::parse(R"(["c1"])"));
  }
  // The real project folder exists all along, yet none of the four cases may fall back to it.
  EXPECT_FALSE(fs::exists(project() / ".quorvelant"));
}

TEST_F(BookMerge, TheCopyNeverWritesThroughALink) {
  const fs::path b = book("b", {{"id", "b1"}, {"title", "T"}});
  const fs::path outside = dir_ / "outside";
  dir_.write("outside/index.json", "[]");
  dir_.write("outside/t_20260312.md", "outside copy");
  const std::string line = "Failed to create .quorvelant/books in project: IO error: ";

  struct Case {
    std::function<void()> plant;
    std::string error;
  };
  // A link is planted at each step of the path: the two folders, the index and the copy itself.
  // Linked folders fail with Linux error 20 and linked files with 40.
  const Case cases[] = {
      {[&] { fs::create_directory_symlink(outside, project() / ".quorvelant"); },
       "Not a directory (os error 20)"},
      {[&] {
         fs::create_directories(project() / ".quorvelant");
         fs::create_directory_symlink(outside, project() / ".quorvelant/books");
       },
       "Not a directory (os error 20)"},
      {[&] {
         fs::create_directories(copies());
         fs::create_symlink(outside / "index.json", copies() / "index.json");
       },
       "Too many levels of symbolic links (os error 40)"},
      {[&] {
         fs::create_directories(copies());
         fs::create_symlink(outside / "t_20260312.md", copies() / "t_20260312.md");
       },
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const Case& c : cases) {
    // Removes a link planted by the previous case without touching its target. full-book.md is
    // deleted as well, so finding it later proves that this merge wrote it.
    fs::remove_all(project() / ".quorvelant");
    fs::remove(b / "full-book.md");
    c.plant();
    EXPECT_EQ(merge_capturing_stderr(b, kDay1), line + c.error + "\n");
    EXPECT_TRUE(fs::exists(b / "full-book.md"));  // the merge went on
  }
  EXPECT_EQ(test::slurp(outside / "index.json"), "[]");
  EXPECT_EQ(test::slurp(outside / "t_20260312.md"), "outside copy");
  std::vector<fs::path> entries{fs::directory_iterator(outside), fs::directory_iterator()};
  // Only the two planted files may be there, so a stray copy or a leftover temporary file would
  // also be caught.
  EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace qv
