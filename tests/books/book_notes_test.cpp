// A reader's notes on disk: the note commands, the stored file, unreadable
// files left alone, and the Markdown export.
#include <gtest/gtest.h>

#include <regex>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "lib/host.h"
#include "services/books/book_notes.h"
#include "services/books/book_texts.h"
#include "services/storage/data_dir.h"
#include "support/cjk.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Checks a book's notes at two levels. The Notes tests run against a real book folder: the fixture
// sends commands through the host's dispatcher, and the tests then compare the replies with the
// notes.json those commands leave behind, sometimes calling the note functions directly on the
// same folder. The markdown, time and text table tests touch no disk; they pass notes, a fixed
// time and a language tag and compare the exact text returned. Many comparisons are byte for byte,
// so a change to spacing, key order or wording shows up here.
fs::path make_book(const std::string& id = "b") {
  fs::path dir = books_dir() / "g" / id;
  fs::create_directories(dir);
  write_json_pretty(dir / "meta.json", {{"id", id}});
  return dir;
}

// Builds a note as a client would send it. The updatedAt text is a marker that must not survive a
// save, and the default blank createdAt asks the save to fill it in.
Json note_json(const std::string& id, const std::string& chapter, const std::string& comment,
               const std::string& created_at = "") {
  return {{"id", id},
          {"chapterId", chapter},
          {"chapterTitle", "Title " + chapter},
          {"quote", "q"},
          {"comment", comment},
          {"color", "green"},
          {"createdAt", created_at},
          {"updatedAt", "ignored"}};
}

// Gives a fixed instant counted from the Unix epoch, so expected texts can be written out in full:
// 0 is 1970-01-01 00:00:00 UTC.
SystemTime at_seconds(int64_t seconds) {
  return SystemTime(std::chrono::seconds(seconds));
}

class Notes : public ::testing::Test {
 protected:
  // Takes args by value, so the caller's object stays as it was. Any bookPath in it is
  // overwritten; a test about another path has to use test::call_command itself. Args given as {}
  // arrive as null, and the assignment turns them into an object.
  test::CommandResult call(const std::string& name, Json args) {
    args["bookPath"] = book.string();
    return test::call_command(host.dispatcher(), name, args);
  }
  // Returns the reply unparsed, for checks on key order and spacing that a parsed value would
  // hide. The check inside is an EXPECT because ASSERT macros only work in functions returning
  // void.
  std::string text_of(const std::string& name, Json args) {
    args["bookPath"] = book.string();
    auto r = test::call_command_text(host.dispatcher(), name, args);
    EXPECT_TRUE(r.ok) << r.text;
    return r.text;
  }
  fs::path file() const { return book / "notes" / "notes.json"; }

  // The order of these members matters: they are built top to bottom, and make_book() writes under
  // books_dir(), so the isolated home has to be in place first.
  test::IsolatedHome home;
  Host host;
  fs::path book = make_book();
};

TEST_F(Notes, SaveReplaceAndDeleteRoundTripThroughTheFile) {
  EXPECT_EQ(text_of("load_book_notes_command", {}), "[]");
  // Loading must leave no trace: the notes folder may appear only with the first save.
  EXPECT_FALSE(fs::exists(book / "notes"));

  // A blank id gets a UUID; blank createdAt and every updatedAt become now.
  auto first = call("save_book_note_command", {{"note", note_json("  ", "c1", "one")}});
  ASSERT_TRUE(first.ok) << first.value;
  const std::string id = first.value["id"];
  // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b, which is a
  // random UUID in lower case.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // Both stamps come from one instant, so a new note has equal times.
  EXPECT_EQ(first.value["createdAt"], first.value["updatedAt"]);
  EXPECT_NE(first.value["updatedAt"], "ignored");

  // The createdAt sent here is not a date; text that is not blank is stored as it came.
  ASSERT_TRUE(call("save_book_note_command", {{"note", note_json("n2", "c2", "two", "T0")}}).ok);
  ASSERT_TRUE(call("save_book_note_command", {{"note", note_json("N2", "c3", "case")}}).ok);

  // Saving a stored id replaces that note in place and keeps the sent createdAt.
  std::string reply =
      text_of("save_book_note_command", {{"note", note_json("n2", "c2", "two again", "T1")}});
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // prefix ends right after the opening quote of updatedAt, because its value depends on when the
  // test runs.
  EXPECT_EQ(reply.rfind(R"({"id":"n2","chapterId":"c2","chapterTitle":"Title c2","quote":"q",)"
                        R"("comment":"two again","color":"green","createdAt":"T1","updatedAt":")",
                        0),
            0u)
      << reply;
  auto loaded = call("load_book_notes_command", {});
  ASSERT_TRUE(loaded.ok);
  // Four saves give three notes: the generated id, n2 and N2. The second save of n2 must not
  // append.
  ASSERT_EQ(loaded.value.size(), 3u);
  EXPECT_EQ(loaded.value[0]["id"], id);
  EXPECT_EQ(loaded.value[1]["comment"], "two again");
  EXPECT_EQ(loaded.value[2]["id"], "N2");  // ids differ by case: two notes

  // The file is the pretty array with the keys in declared order.
  std::string stored = read_file_utf8(file());
  EXPECT_EQ(stored.rfind("[\n  {\n    \"id\": \"" + id + "\",\n    \"chapterId\": \"c1\",\n", 0),
            0u)
      << stored;
  // These six characters are the end of the file, so there is no newline after the closing
  // bracket.
  EXPECT_EQ(stored.substr(stored.size() - 6), "\n  }\n]");

  // An unknown id is an ordinary answer of false, not an error, and the next check shows that the
  // file keeps its bytes.
  EXPECT_EQ(call("delete_book_note_command", {{"noteId", "n3"}}).value, false);
  EXPECT_EQ(read_file_utf8(file()), stored);
  EXPECT_EQ(call("delete_book_note_command", {{"noteId", "n2"}}).value, true);
  EXPECT_EQ(call("delete_book_note_command", {{"noteId", id}}).value, true);
  EXPECT_EQ(call("delete_book_note_command", {{"noteId", "N2"}}).value, true);
  // Deleting the last note leaves an empty array in the file instead of removing it.
  EXPECT_EQ(read_file_utf8(file()), "[]");
}

TEST_F(Notes, DuplicateIdsReplaceTheFirstAndDeleteBoth) {
  // The initialisers are positional: id, chapter id, chapter title, quote, comment, color, created
  // and updated time. All are texts, so two swapped values would still compile.
  write_book_notes(book, {{"d", "c1", "A", "", "first", "amber", "t", "t"},
                          {"x", "c1", "A", "", "other", "amber", "t", "t"},
                          {"d", "c2", "B", "", "second", "amber", "t", "t"}});
  // The ids start as d, x, d. This save touches only the first d, leaving comments new, other,
  // second; the delete below then drops both and keeps x.
  BookNote saved = save_book_note(book, {"d", "c9", "Z", "", "new", "blue", "", ""}, at_seconds(0));
  EXPECT_EQ(saved.created_at, "1970-01-01T00:00:00+00:00");
  auto notes = read_book_notes(book);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].comment, "new");
  EXPECT_EQ(notes[2].comment, "second");
  EXPECT_TRUE(delete_book_note(book, "d"));
  notes = read_book_notes(book);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, "x");
}

TEST_F(Notes, BlankFilesAreEmptyListsAndUnparsableFilesAreReportedAndKept) {
  fs::create_directories(book / "notes");
  // No bytes, white space, a byte order mark alone, and a mark followed by white space all count
  // as no notes.
  for (const char* blank : {"", " \n\t", "\xEF\xBB\xBF", "\xEF\xBB\xBF  \n"}) {
    write_file_atomic(file(), blank);
    EXPECT_TRUE(read_book_notes(book).empty()) << blank;
  }
  // This text is valid by itself, so when " []" is appended below, only the trailing second value
  // can be the reason it is refused.
  const std::string one_note = book_notes_file_text({{"a", "c", "T", "q", "m", "amber", "t", "t"}});
  const std::string without_color =
      R"([{"id":"a","chapterId":"c","chapterTitle":"T","quote":"","comment":"",)"
      R"("createdAt":"t","updatedAt":"t"}])";
  // In turn: not an array, an element that is no object, an id that is no string, a missing color,
  // content after the array, and an array cut short.
  for (const std::string& text :
       {std::string("{}"), std::string("[1]"), std::string("[{\"id\":1}]"), without_color,
        one_note + " []", std::string("[")}) {
    write_file_atomic(file(), text);
    for (const char* command : {"load_book_notes_command", "save_book_note_command",
                                "delete_book_note_command", "export_book_notes_markdown_command"}) {
      // One set of arguments serves all four commands, so each gets past its argument checks and
      // fails on the file.
      auto reply =
          call(command, {{"note", note_json("a", "c", "x")}, {"noteId", "a"}, {"bookTitle", "B"}});
      ASSERT_FALSE(reply.ok) << command << " accepted " << text;
      // Only the part up to the path is fixed; the parser's own wording after it is left open.
      EXPECT_EQ(reply.value.get<std::string>().rfind(
                    "Failed to parse JSON file " + file().string() + ": ", 0),
                0u)
          << reply.value;
    }
    EXPECT_EQ(read_file_utf8(file()), text);  // never replaced
  }
}

TEST_F(Notes, FilesThatCannotBeReadFailEveryCommand) {
  fs::create_directories(file());  // a folder in place of the file
  auto reply = call("save_book_note_command", {{"note", note_json("a", "c", "x")}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value.get<std::string>().rfind("读取笔记文件失败: Is a directory", 0), 0u)
      << reply.value;
  // The folder is empty, so a plain remove clears the path for the link made below.
  fs::remove(file());
  // A link is never followed, neither to read nor to write through.
  const fs::path elsewhere = home.root() / "elsewhere.json";
  // The target is a valid empty list. Following the link would therefore succeed, and the failure
  // expected below can only come from the link itself.
  write_file_atomic(elsewhere, "[]");
  fs::create_symlink(elsewhere, file());
  reply = call("save_book_note_command", {{"note", note_json("a", "c", "x")}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value.get<std::string>().rfind("读取笔记文件失败: ", 0), 0u) << reply.value;
  EXPECT_EQ(read_file_utf8(elsewhere), "[]");
}

TEST_F(Notes, ArgumentsAreCheckedBeforeAnythingIsWritten) {
  Json incomplete = note_json("a", "c", "x");
  incomplete.erase("color");
  Json numeric = note_json("a", "c", "x");
  numeric["quote"] = 3;
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"save_book_note_command",
       {{"note", incomplete}},
       "invalid args `note` for command `save_book_note_command`: missing field `color`"},
      {"save_book_note_command",
       {{"note", numeric}},
       "invalid args `note` for command `save_book_note_command`: invalid type: integer `3`, "
       "expected a string"},
      {"delete_book_note_command", {}, "invalid args `noteId`"},
      {"export_book_notes_markdown_command", {}, "invalid args `bookTitle`"},
  };
  for (const Case& c : cases) {
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.value.get<std::string>().rfind(c.error, 0), 0u) << reply.value;
  }
  // Books are only those of the books folder; nothing is made elsewhere.
  const fs::path outside = home.root() / "loose-book";
  // Bypasses call(), which would replace this path with the fixture's book.
  auto reply =
      test::call_command(host.dispatcher(), "save_book_note_command",
                         {{"bookPath", outside.string()}, {"note", note_json("a", "c", "x")}});
  EXPECT_EQ(reply.value, "Book path not found: " + outside.string());
  EXPECT_FALSE(fs::exists(outside));
  // Checked last, so it covers every refused save above as well.
  EXPECT_FALSE(fs::exists(book / "notes"));
}

// The language the reader shows the book in, for a book without one of its
// own (the built-in sample); a text that is no language tag is not taken.
TEST_F(Notes, ExportTakesTheLanguageTheReaderShows) {
  // The reply is a JSON string, so it is parsed before the first line is cut off at the newline.
  auto heading = [&](Json args) {
    args["bookTitle"] = "B";
    const std::string text =
        Json::parse(text_of("export_book_notes_markdown_command", args)).get<std::string>();
    return text.substr(0, text.find('\n'));
  };
  // The fixture's meta.json holds only an id, so no language is known and the heading is Chinese.
  EXPECT_EQ(heading({}), "# 《B》个人阅读笔记");
  EXPECT_EQ(heading({{"bookLanguage", "en-US"}}), "# Reading notes: B");
  // With a space this is no tag, so it counts as not sent and the heading stays Chinese; a
  // well-formed but unknown tag would give English.
  EXPECT_EQ(heading({{"bookLanguage", "en US"}}), "# 《B》个人阅读笔记");
  write_json_pretty(book / "meta.json", {{"id", "b"}, {"bookLanguage", "de-DE"}});
  EXPECT_EQ(heading({}), "# Lesenotizen: B");
  // A null language is the same as none, so the one in meta.json applies.
  EXPECT_EQ(heading({{"bookLanguage", nullptr}}), "# Lesenotizen: B");
}

TEST(NotesMarkdown, EmptyBookAndBlankTitle) {
  // A title of spaces falls back to a stock name, and an empty list still gets its heading, count
  // and closing line.
  EXPECT_EQ(book_notes_markdown({}, "  ", at_seconds(1700000000)),
            "# 《Quorvelant 书籍》个人阅读笔记\n\n"
            "> 导出时间：2023-11-14 22:13:20 UTC · 全书共 0 条笔记\n\n"
            "---\n\n"
            "*暂无阅读笔记。*\n");
}

TEST(NotesMarkdown, GroupsByChapterTitleInByteOrderWithQuotesAndRemarks) {
  // Grouping goes by title, since every chapter id here is the same. " A" and "A" stay apart, and
  // the space sorts first; "   " and "" share the uncategorised group. Numbers restart in each
  // group and follow stored order, so B lists notes 1 and 3 as #1 and #2. A blank quote drops its
  // block, while an empty remark keeps its label.
  const std::vector<BookNote> notes = {
      {"1", "c", "B", "line one\nline two", " first # remark ", "amber", "T1", "u"},
      {"2", "c", "A", "  ", "*a*", "amber", "T2", "u"},
      {"3", "c", "B", "| q |", "", "amber", "T3", "u"},
      {"4", "c", "   ", "", "loose", "amber", "T4", "u"},
      {"5", "c", "", "", "loose too", "amber", "T5", "u"},
      {"6", "c", " A", "", "spaced", "amber", "T6", "u"},
  };
  EXPECT_EQ(book_notes_markdown(notes, " Book ", at_seconds(0)),
            "# 《Book》个人阅读笔记\n\n"
            "> 导出时间：1970-01-01 00:00:00 UTC · 全书共 6 条笔记\n\n---\n\n"
            "##  A\n\n### 批注 #1\n\n**💭 我的心得**：\n\nspaced\n\n*记录于：T6*\n\n---\n\n"
            "## A\n\n### 批注 #1\n\n**💭 我的心得**：\n\n*a*\n\n*记录于：T2*\n\n---\n\n"
            "## B\n\n### 批注 #1\n\n> 📖 原文：\n> line one\n> line two\n\n"
            "**💭 我的心得**：\n\nfirst # remark\n\n*记录于：T1*\n\n---\n\n"
            "### 批注 #2\n\n> 📖 原文：\n> | q |\n\n**💭 我的心得**：\n\n\n\n*记录于：T3*\n\n---\n\n"
            "## 未分类章节\n\n### 批注 #1\n\n**💭 我的心得**：\n\nloose\n\n*记录于：T4*\n\n---\n\n"
            "### 批注 #2\n\n**💭 我的心得**：\n\nloose too\n\n*记录于：T5*\n\n---\n\n");
}

// A title that carries its own title marks is not quoted a second time.
TEST(NotesMarkdown, TitleWithItsOwnMarksIsNotQuotedAgain) {
  struct Case {
    const char* language;
    const char* title;
    const char* heading;
  };
  // Which marks are added depends on the language. Text after the title's own marks stays where it
  // is, and English adds none and strips none.
  for (const Case& c : {
           Case{"ja-JP", "『Vue 3 コア』（公式サンプル）",
                "# 『Vue 3 コア』（公式サンプル）読書ノート"},
           Case{"ja-JP", "Vue 3 コア", "# 『Vue 3 コア』読書ノート"},
           Case{"zh-CN", "《Vue 3 核心》（官方示范样书）",
                "# 《Vue 3 核心》（官方示范样书）个人阅读笔记"},
           Case{"ko-KR", "《Vue 3 코어》 (공식 샘플)", "# 《Vue 3 코어》 (공식 샘플) 독서 노트"},
           Case{"en-US", "《Odd》", "# Reading notes: 《Odd》"},
       }) {
    const std::string markdown = book_notes_markdown({}, c.title, at_seconds(0), c.language);
    EXPECT_EQ(markdown.substr(0, markdown.find('\n')), c.heading) << c.language << " " << c.title;
  }
}

// The document follows the book language; an unknown tag reads English, a
// missing one the Chinese of books written before languages were recorded.
TEST(NotesMarkdown, WrittenInTheBookLanguage) {
  // The blank chapter and book titles bring out the fallback names, and the single note brings out
  // each label once.
  const std::vector<BookNote> notes = {{"1", "c", "", "q", "r", "amber", "T1", "u"}};
  EXPECT_EQ(book_notes_markdown(notes, "", at_seconds(0), "en-US"),
            "# Reading notes: Quorvelant book\n\n"
            "> Exported: 1/1/1970, 12:00:00 AM UTC · Notes: 1\n\n---\n\n"
            "## Uncategorised chapter\n\n### Note #1\n\n> 📖 Quote:\n> q\n\n"
            "**💭 My thoughts**:\n\nr\n\n*Recorded: T1*\n\n---\n\n");
  EXPECT_EQ(book_notes_markdown({}, "B", at_seconds(0), "de-DE"),
            "# Lesenotizen: B\n\n> Exportiert: 01.01.1970, 00:00:00 UTC · Notizen: 0\n\n---\n\n"
            "*Noch keine Lesenotizen.*\n");
  // The notes and title hold no CJK, so any found would be a label left untranslated. "it-IT" has
  // no table of its own, and "EN" tests a bare upper-case tag.
  for (const char* language : {"es-ES", "fr-FR", "pt-BR", "ru-RU", "it-IT", "EN"}) {
    EXPECT_EQ(test::first_cjk(book_notes_markdown(notes, "B", at_seconds(0), language)), "")
        << language;
  }
}

// Times are written as the book language writes them, the stored stamps of
// the notes too; a Chinese export keeps the stamps as stored.
TEST(NotesMarkdown, TimesInTheBookLanguage) {
  // An afternoon hour tells 12-hour from 24-hour clocks, and a day above 12 cannot pass for a
  // month.
  const SystemTime afternoon = at_seconds(1781535276);  // 2026-06-15 14:54:36 UTC
  const struct {
    const char* language;
    const char* written;
  } cases[] = {
      {"zh-CN", "2026-06-15 14:54:36 UTC"},     {"en-US", "6/15/2026, 2:54:36 PM UTC"},
      {"de-DE", "15.06.2026, 14:54:36 UTC"},    {"fr-FR", "15/06/2026 14:54:36 UTC"},
      {"ja-JP", "2026/6/15 14:54:36 UTC"},      {"ko-KR", "2026. 6. 15. 14:54:36 UTC"},
      {"ru-RU", "15.06.2026, 14:54:36 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_book_time(afternoon, c.language), c.written);

  // Stamps as the host writes them, with a fraction, and as the interface does, in another zone.
  EXPECT_EQ(format_book_time_text("2026-06-15T14:54:36.274865930+00:00", "de-DE"),
            "15.06.2026, 14:54:36 UTC");
  // The offset is taken off first: 16:54:36 at +02:00 is 14:54:36 UTC, written as 2:54:36 PM.
  EXPECT_EQ(format_book_time_text("2026-06-15T16:54:36+02:00", "en-US"),
            "6/15/2026, 2:54:36 PM UTC");
  // Hour 0 is written as 12 AM, and Z is read as UTC.
  EXPECT_EQ(format_book_time_text("2026-06-15T00:05:00Z", "en-US"), "6/15/2026, 12:05:00 AM UTC");
  // Free text, a date without a time, month 13 and a time without a zone all come back unchanged.
  for (const char* odd : {"T1", "2026-06-15", "2026-13-15T10:00:00Z", "2026-06-15T10:00:00"})
    EXPECT_EQ(format_book_time_text(odd, "en-US"), odd);

  const std::vector<BookNote> notes = {
      {"1", "c", "Ch", "", "r", "amber", "2026-06-15T14:54:36.274865930+00:00", "u"}};
  EXPECT_NE(book_notes_markdown(notes, "B", afternoon, "de-DE").find("*Erfasst: 15.06.2026, 14:54:36 UTC*"),
            std::string::npos);
  EXPECT_NE(book_notes_markdown(notes, "B", afternoon, "zh-CN")
                .find("*记录于：2026-06-15T14:54:36.274865930+00:00*"),
            std::string::npos);
}

TEST(BookTexts, TableOfATag) {
  // Case is ignored, and an unlisted region falls back to its language, so "de-AT" reads de-DE.
  // Chinese splits in two: Hong Kong and Hant tags take zh-TW, the others here zh-CN. An empty tag
  // gives Chinese, an unknown language English.
  const struct {
    const char* tag;
    const char* table;
  } cases[] = {{"", "zh-CN"},         {"zh-CN", "zh-CN"}, {"zh", "zh-CN"},
               {"zh-SG", "zh-CN"},    {"zh-HK", "zh-TW"}, {"zh-Hant-TW", "zh-TW"},
               {"EN-us", "en-US"},    {"en-GB", "en-US"}, {"de-AT", "de-DE"},
               {"pt-PT", "pt-BR"},    {"ja", "ja-JP"},    {"it-IT", "en-US"},
               {"ko-KR", "ko-KR"},    {"ru", "ru-RU"}};
  for (const auto& c : cases) EXPECT_EQ(book_texts(c.tag).language, c.table) << c.tag;
  // Values fill the placeholders from left to right; with two values for three places, the last {}
  // stays in the text.
  EXPECT_EQ(fill_text("第 {} 节 {} {}", {"3", "x"}), "第 3 节 x {}");
}

}  // namespace
}  // namespace qv
