// The reader's host side: the reading state on disk and the book search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "common/text.h"
#include "lib/host.h"
#include "services/books/book_notes.h"
#include "services/books/book_search.h"
#include "services/books/book_store.h"
#include "services/books/reading_state.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Reply = test::CommandResult;

// A book folder of the isolated data directory.
fs::path make_reader_book(const std::string& id = "b") {
  // The folder lies two levels below books_dir(), under a group folder "g". A test has to
  // construct its test::IsolatedHome before calling this, as books_dir() is looked up at the call.
  fs::path dir = books_dir() / "g" / id;
  fs::create_directories(dir);
  write_json_pretty(dir / "meta.json", {{"id", id}});
  return dir;
}

// Going through the dispatcher puts the decoding of the JSON arguments under test along with the
// command, which is why bad arguments show up here as error replies.
Reply reader_call(Host& host, const std::string& name, const Json& args) {
  return test::call_command(host.dispatcher(), name, args);
}

// A success is marked with "(ok) " and its value, so a test that expects an error fails with a
// readable message instead of matching by accident. For a failed reply the value has to be a
// string, since get<std::string>() throws on other JSON types.
std::string error_text(const Reply& reply) {
  return reply.ok ? "(ok) " + reply.value.dump() : reply.value.get<std::string>();
}

TEST(ReadingState, RoundTripKeepsExactlyTheFourKeys) {
  test::IsolatedHome home;
  Host host;
  const fs::path book = make_reader_book();
  const std::string path = book.string();

  // A book without a saved state is a normal case: the command succeeds with null, so a caller
  // tells "nothing saved" from a failure by reply.ok.
  Reply none = reader_call(host, "load_reading_state_command", {{"bookPath", path}});
  ASSERT_TRUE(none.ok) << error_text(none);
  EXPECT_EQ(none.value, nullptr);

  // This state carries a time and a fraction; the next one has neither, so anything left over from
  // this save would show in the file.
  Json first = {{"currentSectionId", "ch-1"},
                {"scrollOffset", 3.5},
                {"readSectionIds", {"ch-1"}},
                {"updatedAt", "2026-01-01T00:00:00Z"}};
  ASSERT_TRUE(
      reader_call(host, "save_reading_state_command", {{"bookPath", path}, {"state", first}}).ok);
  // The second save wins; no time is added, extra keys are dropped, an
  // integral offset is kept as a float, duplicates in the list stay.
  Json second = {{"currentSectionId", "preface"},
                 {"scrollOffset", 120},
                 {"readSectionIds", {"ch-2", "ch-2", "preface"}},
                 {"extra", true}};
  Reply saved =
      reader_call(host, "save_reading_state_command", {{"bookPath", path}, {"state", second}});
  ASSERT_TRUE(saved.ok) << error_text(saved);
  EXPECT_EQ(saved.value, nullptr);
  // The bytes on disk are pinned: keys in alphabetical order, two spaces of indent, no line feed
  // at the end. updatedAt is null although the first save had set it, which shows that a save
  // replaces the whole file and does not merge into it.
  EXPECT_EQ(
      read_file_utf8(book / "reading-state.json"),
      "{\n  \"currentSectionId\": \"preface\",\n  \"readSectionIds\": [\n    \"ch-2\",\n"
      "    \"ch-2\",\n    \"preface\"\n  ],\n  \"scrollOffset\": 120.0,\n  \"updatedAt\": null\n}");

  Reply loaded = reader_call(host, "load_reading_state_command", {{"bookPath", path}});
  ASSERT_TRUE(loaded.ok) << error_text(loaded);
  EXPECT_EQ(loaded.value["scrollOffset"].get<double>(), 120.0);
  EXPECT_EQ(loaded.value["updatedAt"], nullptr);
  // The reply lists the keys in declared order, the offset as a float.
  auto state = load_reading_state(book);
  // The check has to be fatal, because the next statement dereferences the optional.
  ASSERT_TRUE(state);
  EXPECT_EQ(
      reading_state_to_reply(*state).dump(),
      R"({"currentSectionId":"preface","scrollOffset":120.0,"readSectionIds":["ch-2","ch-2","preface"],"updatedAt":null})");
}

TEST(ReadingState, EmptyOrMissingFilesLoadAsNothing) {
  test::TempDir dir;
  EXPECT_FALSE(load_reading_state(dir.path()));
  // A folder with the file's name counts as no state and raises no error. It is empty, so the
  // fs::remove below can delete it and free the name for a real file.
  fs::create_directory(dir / "reading-state.json");
  EXPECT_FALSE(load_reading_state(dir.path()));
  fs::remove(dir / "reading-state.json");
  // Blank means more than zero bytes: ASCII white space, a byte order mark alone, and a mark
  // followed by the ideographic space U+3000 all load as nothing and not as a JSON error.
  for (const char* text : {"", " \n\t", "\xEF\xBB\xBF", "\xEF\xBB\xBF \u3000\n"}) {
    dir.write("reading-state.json", text);
    EXPECT_FALSE(load_reading_state(dir.path())) << text;
  }
  // The target holds a complete, valid state, so an empty result can come only from the refusal to
  // follow the link.
  dir.write("elsewhere.json", R"({"currentSectionId":"x","scrollOffset":0,"readSectionIds":[]})");
  // The last blank file still holds the name, and create_symlink throws if its new path exists.
  fs::remove(dir / "reading-state.json");
  fs::create_symlink(dir / "elsewhere.json", dir / "reading-state.json");
  EXPECT_FALSE(load_reading_state(dir.path()));  // a link is not followed
}

TEST(ReadingState, UnreadableFilesAreReportedAndKept) {
  test::TempDir dir;
  const std::string file = (dir / "reading-state.json").string();
  const std::string prefix = "Failed to parse reading-state.json at " + file + ": ";
  struct Case {
    const char* text;
    std::string error;
  };
  // The column of a type error is where the object ends, not where the wrong value stands: the
  // text with "scrollOffset":"1" is 63 characters long and is reported at column 63. In the same
  // way "{}" gives column 2 and "null" column 4.
  const Case cases[] = {
      {"null", prefix + "invalid type: null, expected struct ReadingState at line 1 column 4"},
      {"[]",
       prefix +
           "invalid length 0, expected struct ReadingState with 4 elements at line 1 column 2"},
      {"{}", prefix + "missing field `currentSectionId` at line 1 column 2"},
      {"{\"currentSectionId\":\"a\",\"scrollOffset\":\"1\",\"readSectionIds\":[]}",
       prefix + "invalid type: string, expected f64 at line 1 column 63"},
      {"{\"currentSectionId\":\"a\",\n\"currentSectionId\":\"b\",\"scrollOffset\":1,"
       "\"readSectionIds\":[]}",
       prefix + "duplicate field `currentSectionId` at line "},
      {"{\"currentSectionId\":\"a\",\"scrollOffset\":1,\"readSectionIds\":[]} {}", prefix},
      {"{\"currentSectionId\":", prefix},
  };
  for (const Case& c : cases) {
    dir.write("reading-state.json", c.text);
    // It starts empty for each case, so a load that does not throw fails the comparisons below
    // instead of passing with the error of the case before.
    std::string error;
    try {
      load_reading_state(dir.path());
    } catch (const AppError& e) {
      error = e.text();
    }
    if (c.error.back() == ' ') {  // a start only: where the reader stops is its own business
      // rfind with position 0 can match only at the very start, so a result of 0 means "begins
      // with". The other tests in this file use the same idiom.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " → " << error;
    } else if (c.error == prefix) {
      EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.text << " → " << error;
      EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(read_file_utf8(dir / "reading-state.json"), c.text);  // left as it was
  }
  // The byte FF cannot occur in UTF-8. The text is turned down while it is being read, before the
  // JSON parser sees it, hence "IO error: " and not the parse prefix used above.
  dir.write("reading-state.json", "{\"currentSectionId\":\"\xFF\"}");
  try {
    load_reading_state(dir.path());
    ADD_FAILURE() << "non-UTF-8 text loaded";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text().rfind("IO error: ", 0), 0u) << e.text();
  }
}

TEST(ReadingState, SaveRefusesBadStatesAndBooksOutsideTheBooksFolder) {
  test::IsolatedHome home;
  Host host;
  const fs::path book = make_reader_book();
  // The smallest state that is complete: updatedAt may be left out, the other three keys may not.
  const Json good = {
      {"currentSectionId", "a"}, {"scrollOffset", 0}, {"readSectionIds", Json::array()}};
  struct Case {
    Json args;
    std::string error_start;
  };
  // Changes a single key in a copy of the good state, so the error of a case can be traced to that
  // key alone.
  auto with = [&](const char* key, Json value) {
    Json state = good;
    state[key] = std::move(value);
    return Json{{"bookPath", book.string()}, {"state", state}};
  };
  const std::string state_error = "invalid args `state` for command `save_reading_state_command`: ";
  // The first two cases leave out a whole argument and the next four spoil one field. The last two
  // have a good state but a bad path: a folder that does not exist, and one that exists outside
  // the books folder. Both get the same "not found" text.
  const Case cases[] = {
      {{{"bookPath", book.string()}}, "invalid args `state`"},
      {{{"state", good}}, "invalid args `bookPath`"},
      {with("currentSectionId", nullptr), state_error + "invalid type: null, expected a string"},
      {with("scrollOffset", "12"), state_error + "invalid type: string, expected f64"},
      {with("readSectionIds", Json::array({1})),
       state_error + "invalid type: integer `1`, expected a string"},
      {with("updatedAt", 5), state_error + "invalid type: integer `5`, expected a string"},
      {{{"bookPath", (books_dir() / "g" / "missing").string()}, {"state", good}},
       "Book path not found: " + (books_dir() / "g" / "missing").string()},
      {{{"bookPath", home.root().string()}, {"state", good}}, "Book path not found: "},
  };
  for (const Case& c : cases) {
    Reply reply = reader_call(host, "save_reading_state_command", c.args);
    // If a save went through, error_text would begin with "(ok) " and the comparison would fail.
    EXPECT_EQ(error_text(reply).rfind(c.error_start, 0), 0u)
        << c.args.dump() << " → " << error_text(reply);
  }
  // A refused save leaves no trace: no file in the good book, no folder made for the missing one,
  // nothing written outside the books folder.
  EXPECT_FALSE(fs::exists(book / "reading-state.json"));
  EXPECT_FALSE(fs::exists(books_dir() / "g" / "missing"));
  EXPECT_FALSE(fs::exists(home.root() / "reading-state.json"));
}

// Every record of a book has a size bound: one past it is refused with an
// error that says so, quickly, and what is stored stays as it was.
TEST(BookRecords, RecordsPastTheirBoundAreRefusedClearly) {
  test::IsolatedHome home;
  Host host;
  const fs::path book = make_reader_book();
  const std::string path = book.string();
  // 2u << 20 is 2,097,152 bytes, or 2048 KB, twice the 1024 KB allowed for one record. The sizes
  // in the messages, 2048.1 and 2048.2 KB, are a little higher because the rest of the record
  // counts too.
  const std::string huge_text(2u << 20, 'x');
  const Json note = {{"id", ""},      {"chapterId", "c"}, {"chapterTitle", "t"}, {"quote", ""},
                     {"comment", ""}, {"color", "y"},     {"createdAt", ""},     {"updatedAt", ""}};
  auto with = [](Json value, const char* key, Json member) {
    value[key] = std::move(member);
    return value;
  };
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::string command;
    Json args;
    std::string error;
  };
  // The cases build on each other, so their order matters. The 300 MB state stays in place while
  // the second case tries to save over it, and the 400 MB notes file has to be removed before a
  // note is saved. In the last two, the echoed text is cut to kEchoedTextLimit characters plus
  // "…"; the leading slash of the book path counts, which leaves room for one x less.
  const std::vector<Case> cases{
      {"a reading state of 300 MB on disk",
       [&] {
         write_file_atomic(book / "reading-state.json", "");
         // truncate lengthens the empty file without writing data, so the test stays quick. A
         // failed ASSERT leaves only this lambda, and the loop below still runs the command.
         ASSERT_EQ(::truncate((book / "reading-state.json").c_str(), 300ll << 20), 0);
       },
       "load_reading_state_command",
       {{"bookPath", path}},
       "file too large to open: reading-state.json (300 MB)"},
      {"a reading state that would not fit",
       [] {},
       "save_reading_state_command",
       {{"bookPath", path},
        {"state",
         {{"currentSectionId", "a"},
          {"scrollOffset", 0},
          {"readSectionIds", Json::array({std::string(2u << 20, 'r')})}}}},
       "阅读进度过大（2048.2 KB），最多 1024 KB"},
      {"a notes file of 400 MB on disk",
       [&] {
         // make_reader_book does not create the notes folder, so it has to exist before the file
         // is written.
         fs::create_directories(book / "notes");
         write_file_atomic(book / "notes" / "notes.json", "");
         ASSERT_EQ(::truncate((book / "notes" / "notes.json").c_str(), 400ll << 20), 0);
       },
       "load_book_notes_command",
       {{"bookPath", path}},
       "读取笔记文件失败: file too large to open: notes.json (400 MB)"},
      {"a note of 2 MB",
       [&] { fs::remove_all(book / "notes"); },
       "save_book_note_command",
       {{"bookPath", path}, {"note", with(note, "quote", huge_text)}},
       "笔记过大（2048.1 KB），每条笔记最多 1024 KB"},
      {"a file path of 2 MB",
       [] {},
       "read_source_file_command",
       {{"sourcePath", home.root().string()}, {"filePath", huge_text}},
       "File not found: " + std::string(kEchoedTextLimit, 'x') + "…"},
      {"a book path of 2 MB",
       [] {},
       "load_book_notes_command",
       {{"bookPath", "/" + huge_text}},
       "Book path not found: /" + std::string(kEchoedTextLimit - 1, 'x') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    EXPECT_EQ(error_text(reader_call(host, c.command, c.args)), c.error);
  }
  // The notes folder was removed before the oversized note was sent, so a file here would mean
  // that the refused note had been stored.
  EXPECT_FALSE(fs::exists(book / "notes" / "notes.json"));
  // The refused save has not replaced the file that the first case left behind.
  EXPECT_EQ(fs::file_size(book / "reading-state.json"), 300ull << 20);

  // Notes that would make the file larger than its bound are not written.
  std::vector<BookNote> notes(17, BookNote{});
  // Each comment is 1,024,000 bytes, under the 1024 KB for a single note, so only the total can be
  // at fault. Sixteen comments make 16,384,000 bytes and stay below 16 MB (16,777,216); the
  // seventeenth brings them to 17,408,000.
  for (size_t i = 0; i < notes.size(); ++i) notes[i].comment = std::string(1000u << 10, 'n');
  // A single note goes in first, to have known contents that the refused write must leave alone.
  write_book_notes(book, {notes[0]});
  const std::string stored_notes = test::slurp(book / "notes" / "notes.json");
  try {
    write_book_notes(book, notes);
    ADD_FAILURE() << "a notes file over its bound was written";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "笔记已满：笔记文件最多 16 MB，请先删除一些笔记");
  }
  EXPECT_EQ(test::slurp(book / "notes" / "notes.json"), stored_notes);

  // The reason a run failed is stored cut to what a view can show.
  Json failed = {{"phase", "failed"}, {"failureReason", huge_text}};
  // Unlike the records above, an overlong reason is no error: the update succeeds and the text is
  // shortened.
  ASSERT_TRUE(
      reader_call(host, "update_generation_state_command", {{"bookPath", path}, {"state", failed}})
          .ok);
  const Json stored = read_json_file(book / "state.json");
  EXPECT_EQ(stored["failureReason"], std::string(kMaxFailureReasonChars, 'x') + "…");
  EXPECT_EQ(stored["phase"], "failed");
}

// Title and file name are derived from the id, so "w" gives the title "T-w" and the file "w.md".
BookChapterEntry chapter(const char* id, uint32_t order, std::string content) {
  return {id, order, std::string("T-") + id, std::string(id) + ".md", std::move(content)};
}

// Writes each hit as id:line[snippet] with a space after it, so expected strings end in a space
// too.
std::string hits_text(const std::vector<BookSearchHit>& hits) {
  std::string out;
  for (const auto& h : hits)
    out += h.chapter_id + ":" + std::to_string(h.line_number) + "[" + h.snippet + "] ";
  return out;
}

TEST(BookSearch, MatchesLinesIgnoringCaseInEveryScript) {
  const std::vector<BookChapterEntry> chapters = {
      chapter("c2", 2, "Ärger mit dem Proxy\r\n\r\n   indented PROXY line  \r\nno\r\n"),
      chapter("c1", 1, "ΣΟΦΊΑ und proxy proxy\nΠΡΟΞΥ\n\nДом и ПРОКСИ\nlast"),
  };
  EXPECT_EQ(hits_text(search_chapters(chapters, "  Proxy ")),
            "c1:1[ΣΟΦΊΑ und proxy proxy] c2:1[Ärger mit dem Proxy] c2:3[indented PROXY line] ");
  EXPECT_EQ(hits_text(search_chapters(chapters, "äRGER")), "c2:1[Ärger mit dem Proxy] ");
  EXPECT_EQ(hits_text(search_chapters(chapters, "σοφία")), "c1:1[ΣΟΦΊΑ und proxy proxy] ");
  EXPECT_EQ(hits_text(search_chapters(chapters, "прокси")), "c1:4[Дом и ПРОКСИ] ");
  // The last line has no line feed after it and is searched all the same.
  EXPECT_EQ(hits_text(search_chapters(chapters, "LAST")), "c1:5[last] ");
  // A query that is blank after trimming finds nothing, rather than matching every line.
  EXPECT_TRUE(search_chapters(chapters, " \u3000\n").empty());
  EXPECT_TRUE(search_chapters(chapters, "proxy\nline").empty());  // no line holds a line feed
}

TEST(BookSearch, KeepsTheFirstFiftyInReadingOrderWithShortSnippets) {
  std::string many;
  // Line i + 1 holds "match i". With 30 such lines in "a" and "b" and one in "a2" there are 61
  // matches, more than the 50 that are kept.
  for (int i = 0; i < 30; ++i) many += "match " + std::to_string(i) + "\n";
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += "码";
  const std::vector<BookChapterEntry> chapters = {chapter("b", 2, many), chapter("a", 1, many),
                                                  chapter("a2", 1, "x\nmatch a2\n"),
                                                  chapter("w", 0, wide)};
  auto hits = search_chapters(chapters, "MATCH");
  ASSERT_EQ(hits.size(), 50u);
  // Equal orders interleave by line; on equal lines the chapter listed first comes first.
  EXPECT_EQ(hits_text({hits.begin(), hits.begin() + 4}),
            "a:1[match 0] a:2[match 1] a2:2[match a2] a:3[match 2] ");
  // Order 1 holds 30 hits from "a" and one from "a2", which fill indexes 0 to 30. "b" gets the
  // remaining 19 places, 31 to 49, so the last hit is its "match 18".
  EXPECT_EQ(hits[30].chapter_id, "a");
  EXPECT_EQ(hits[31].chapter_id, "b");
  EXPECT_EQ(hits.back().snippet, "match 18");

  auto wide_hit = search_chapters(chapters, "码");
  ASSERT_EQ(wide_hit.size(), 1u);
  // The snippet is cut at 160 characters, not bytes. This character takes 3 bytes in UTF-8, so 480
  // bytes remain, with no character split and no "…" added.
  EXPECT_EQ(wide_hit[0].snippet, std::string(wide, 0, 160 * 3));
  // Comparing the dumped text pins the order of the keys; 60 characters are enough to reach the
  // start of "snippet" without its long value.
  EXPECT_EQ(book_search_hits_to_json({wide_hit[0]}).dump().substr(0, 60),
            R"([{"chapterId":"w","chapterOrder":0,"chapterTitle":"T-w","sni)");
}

TEST(BookSearch, SearchesTheChapterFilesOfABookThroughTheHost) {
  test::IsolatedHome home;
  Host host;
  const fs::path book = make_reader_book();
  // The hit takes its id, order and title from this outline, while the searched text comes from
  // the file in the chapters folder.
  write_json_pretty(book / "outline.json",
                    {{"chapters", {{{"id", "ch-intro"}, {"order", 1}, {"title", "Intro"}}}}});
  fs::create_directories(book / "chapters");
  write_file_atomic(book / "chapters" / "01-intro.md", "# Intro\nThe Reactive core\n");
  write_file_atomic(book / "full-book.md", "reactive everywhere\n");  // not searched

  Reply hits = reader_call(host, "search_book_command",
                           {{"bookPath", book.string()}, {"query", "REACTIVE"}});
  ASSERT_TRUE(hits.ok) << error_text(hits);
  EXPECT_EQ(hits.value,
            Json::parse(R"([{"chapterId":"ch-intro","chapterOrder":1,"chapterTitle":"Intro",)"
                        R"("lineNumber":2,"snippet":"The Reactive core"}])"));

  const std::string missing = (books_dir() / "g" / "none").string();
  // A blank query is answered before the book is looked up: the missing book gives an empty list
  // here, and an error as soon as the query is "x".
  Reply blank = reader_call(host, "search_book_command", {{"bookPath", missing}, {"query", "  "}});
  ASSERT_TRUE(blank.ok) << error_text(blank);
  EXPECT_EQ(blank.value, Json::array());
  EXPECT_EQ(
      error_text(reader_call(host, "search_book_command", {{"bookPath", missing}, {"query", "x"}})),
      "Book path not found: " + missing);
  // Leaving the query out is an error, unlike sending a blank one.
  EXPECT_EQ(error_text(reader_call(host, "search_book_command", {{"bookPath", book.string()}}))
                .rfind("invalid args `query`", 0),
            0u);

  // The outline still names the chapter, but a book without its chapters folder gives an empty
  // list and not an error.
  fs::remove_all(book / "chapters");
  Reply no_chapters =
      reader_call(host, "search_book_command", {{"bookPath", book.string()}, {"query", "x"}});
  ASSERT_TRUE(no_chapters.ok) << error_text(no_chapters);
  EXPECT_EQ(no_chapters.value, Json::array());
}

}  // namespace
}  // namespace qv
