// The book store's commands through the real command table: creating a book,
// loading it, its generation state and status, and saving chapters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include "common/fs_io.h"
#include "common/hash.h"
#include "common/json.h"
#include "lib/book_changes.h"
#include "lib/host.h"
#include "services/books/book_files.h"
#include "services/books/chapter_save.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Reply = test::CommandResult;

const char* kOutline = R"({"bookTitle":"Hello","summary":"s","chapters":[
    {"id":"c1","order":1,"title":"Intro","status":"pending"},
    {"id":"c2","order":2,"title":"Core","status":"pending"},
    {"id":"c3","order":3,"title":"End","status":"pending"}]})";

class BookStore : public testing::Test {
 protected:
  Reply call(const std::string& name, const Json& args) {
    return test::call_command(host_.dispatcher(), name, args);
  }
  // The reply's text, or the error text of a failed call.
  std::string error(const std::string& name, const Json& args) {
    Reply r = call(name, args);
    return r.ok ? "(succeeded)" : r.value.get<std::string>();
  }
  // A new book of project `project` with meta `meta` (id "b1" unless given).
  fs::path make_book(Json meta = Json::object(), const char* outline = kOutline) {
    if (!meta.contains("id")) meta["id"] = "b1";
    if (!meta.contains("sourcePath")) meta["sourcePath"] = project().string();
    Reply r = call("save_book_outline_command", {{"sourcePath", project().string()},
                                                 {"meta", meta},
                                                 {"outline", Json::parse(outline)},
                                                 {"glossary", {{"terms", Json::array()}}}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.value["bookPath"].get<std::string>();
  }
  Reply save(const fs::path& book, const std::string& id, uint32_t order, const std::string& title,
             const std::string& content) {
    return call("save_chapter_command", {{"bookPath", book.string()},
                                         {"chapterId", id},
                                         {"order", order},
                                         {"title", title},
                                         {"content", content}});
  }
  // The reply text as the windows receive it.
  std::string reply_text(const std::string& name, const Json& args) {
    std::promise<std::string> answer;
    CommandCall c;
    c.name = name;
    c.args = args;
    c.text_responder = [&](bool, const std::string& t) { answer.set_value(t); };
    host_.dispatcher().dispatch(std::move(c));
    return answer.get_future().get();
  }
  fs::path project() const { return home_.root() / "project"; }

  test::IsolatedHome home_;
  Host host_;
};

TEST_F(BookStore, SavingAnOutlineCreatesTheBookWithSortedRecords) {
  const std::string source = "/work/app";
  Json meta = Json::parse(R"({"id":"b1","title":"T","zeta":{"b":1,"a":2.0},"alpha":[3,1.5],
                              "status":"draft"})");
  Reply r = call("save_book_outline_command", {{"sourcePath", source},
                                               {"meta", meta},
                                               {"outline", {{"z", 1}, {"a", 0.5}}},
                                               {"glossary", {{"terms", Json::array()}}}});
  ASSERT_TRUE(r.ok) << r.value;
  const std::string key = sha256_hex(source);
  const fs::path book = books_dir() / key / "b1";
  EXPECT_EQ(test::slurp(book / "../../" / key / "b1/outline.json"),
            "{\n  \"a\": 0.5,\n  \"z\": 1\n}");
  for (const char* sub : {"chapters", "assets", "exports", "notes"}) {
    EXPECT_TRUE(fs::is_directory(book / sub)) << sub;
  }

  Json stored = read_json_file(book / "meta.json");
  const std::string now = stored["createdAt"];
  EXPECT_EQ(stored["updatedAt"], now);
  EXPECT_EQ(test::slurp(book / "meta.json"),
            "{\n  \"alpha\": [\n    3,\n    1.5\n  ],\n  \"createdAt\": \"" + now +
                "\",\n  \"id\": \"b1\",\n  \"status\": \"draft\",\n  \"title\": \"T\",\n"
                "  \"updatedAt\": \"" +
                now + "\",\n  \"zeta\": {\n    \"a\": 2.0,\n    \"b\": 1\n  }\n}");
  EXPECT_EQ(test::slurp(book / "state.json"),
            "{\n  \"bookId\": \"b1\",\n  \"completedChapterIds\": [],\n  \"failedChapterIds\": "
            "[],\n  \"phase\": \"architecture\",\n  \"updatedAt\": \"" +
                now + "\"\n}");
  EXPECT_EQ(r.value, Json({{"bookId", "b1"}, {"bookPath", book.string()}, {"projectId", key}}));

  // A given updatedAt stays; only createdAt is filled. Another spelling of the
  // project path is another project.
  Reply again = call("save_book_outline_command",
                     {{"sourcePath", source + "/"},
                      {"meta", {{"id", "b1"}, {"updatedAt", "2026-01-01T00:00:00Z"}}},
                      {"outline", Json::object()},
                      {"glossary", Json::object()}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_NE(again.value["projectId"], key);
  Json second = read_json_file(again.value["bookPath"].get<std::string>() + "/meta.json");
  EXPECT_EQ(second["updatedAt"], "2026-01-01T00:00:00Z");
  EXPECT_NE(second["createdAt"], "2026-01-01T00:00:00Z");
}

TEST_F(BookStore, OutlineRefusalsWriteNothing) {
  struct Case {
    Json meta;
    std::string error;
  };
  const std::string required = "meta.id is required";
  const std::string plain = "meta.id must be one plain folder name";
  const Case cases[] = {
      {Json::object(), required},
      {{{"id", 7}}, required},
      {Json::array(), required},
      {nullptr, required},
      {{{"id", ""}}, plain},
      {{{"id", ".."}}, plain},
      {{{"id", "../../../x"}}, plain},
      {{{"id", "a/b"}}, plain},
      {{{"id", "."}}, plain},
      // A book names its project: saved under another group it would be a
      // second copy of itself.
      {{{"id", "b"}, {"sourcePath", "/other"}}, "meta.sourcePath does not match sourcePath"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("save_book_outline_command", {{"sourcePath", "/p"},
                                                  {"meta", c.meta},
                                                  {"outline", Json::object()},
                                                  {"glossary", Json::object()}}),
              c.error)
        << c.meta;
  }
  EXPECT_TRUE(fs::is_empty(books_dir()));

  // A group folder that is a link is not followed out of the books folder.
  fs::create_directories(home_.root() / "outside");
  fs::create_directory_symlink(home_.root() / "outside", books_dir() / sha256_hex("/p"));
  EXPECT_EQ(error("save_book_outline_command", {{"sourcePath", "/p"},
                                                {"meta", {{"id", "b"}}},
                                                {"outline", Json::object()},
                                                {"glossary", Json::object()}}),
            "IO error: Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_empty(home_.root() / "outside"));
}

TEST_F(BookStore, ResavingTheOutlineResetsTheStateAndKeepsChapters) {
  fs::path book = make_book();
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one").ok);
  make_book({{"sourceHash", "new"}});
  Json state = read_json_file(book / "state.json");
  EXPECT_EQ(state["phase"], "architecture");
  EXPECT_EQ(state["completedChapterIds"], Json::array());
  Reply loaded = call("load_book_command", {{"bookPath", book.string()}});
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value["chapters"].size(), 1u);
  EXPECT_EQ(loaded.value["meta"]["sourceHash"], "new");
}

TEST_F(BookStore, LoadingABook) {
  fs::path book = make_book();
  ASSERT_TRUE(save(book, "c2", 2, "Core", "two\n").ok);
  fs::remove(book / "state.json");
  // The bookPath text comes back as received, even when it is spelled otherwise.
  const std::string spelled = book.string() + "/";
  Reply r = call("load_book_command", {{"bookPath", spelled}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["bookPath"], spelled);
  EXPECT_EQ(r.value["state"], Json::object());
  EXPECT_EQ(r.value["fullBookContent"], nullptr);
  EXPECT_EQ(r.value["chapters"],
            Json::parse(R"([{"id":"c2","order":2,"title":"Core","fileName":"02-core.md",)"
                        R"("content":"two\n"}])"));

  write_file_atomic(book / "full-book.md", "merged");
  EXPECT_EQ(call("load_book_command", {{"bookPath", spelled}}).value["fullBookContent"], "merged");
  write_file_atomic(book / "state.json", "{ not json");
  EXPECT_EQ(call("load_book_command", {{"bookPath", spelled}}).value["state"], Json::object());

  write_file_atomic(book / "chapters/03-bad.md", "caf\xE9");
  EXPECT_EQ(error("load_book_command", {{"bookPath", spelled}}),
            "IO error: stream did not contain valid UTF-8");
  fs::remove(book / "chapters/03-bad.md");
  fs::remove(book / "glossary.json");
  EXPECT_EQ(error("load_book_command", {{"bookPath", spelled}}),
            "IO error: No such file or directory (os error 2)");
}

TEST_F(BookStore, ALoadedBookIsWrittenByteForByteAsTheLibraryWritesIt) {
  fs::path book = make_book();
  // Records are written back sorted and compact, with the library's float
  // forms; texts keep every byte but '"', '\\' and control characters.
  write_file_atomic(book / "meta.json", R"({"id":"tricky",
      "title":"\u00dcn\u00efcode \"quoted\" \\ back\u0001\u001f\u007f tab\t",
      "score":1.0,"tiny":1e-7,"big":1.5e100,"neg":-3,"flag":true,"none":null,
      "nested":{"z":[1,2.5,{"b":"\u2028\u2029"}],"a":{}},"arr":[],"emoji":"😀 中文"})");
  write_file_atomic(book / "outline.json", R"({"bookTitle":"T","chapters":[
      {"id":"c1","order":1,"title":"Ein \"Titel\" \\ \u4e2d"},
      {"id":"c2","order":2,"title":"x\u0000y"}]})");
  write_file_atomic(book / "state.json", R"({"phase":"writing","n":0.1,"m":100000000000000000000.0,
      "u":18446744073709551615,"i":-9223372036854775808})");
  write_file_atomic(book / "chapters/01-ein.md",
                    "# Ein\n\n\"quotes\" and \\backslash\\ \x01\x02\b\f\r\x1b\x7f tabs\t and "
                    "中文 😀 \u2028 end");
  write_file_atomic(book / "chapters/02-x.md", "second\n");
  write_file_atomic(book / "chapters/03-blank.md", " \n\t\u3000");  // left out
  write_file_atomic(book / "chapters/12-late.md", "late");          // after 7, not before
  write_file_atomic(book / "chapters/7-extra.md", "extra");
  write_file_atomic(book / "chapters/10-nope.txt", "not a chapter");
  write_file_atomic(book / "full-book.md", "full \"book\"\n\x1f");

  const std::string spelled = book.string() + "/";
  EXPECT_EQ(
      reply_text("load_book_command", {{"bookPath", spelled}}),
      "{\"bookPath\":\"" + spelled +
          "\",\"meta\":{\"arr\":[],\"big\":1.5e+100,\"emoji\":\"😀 中文\",\"flag\":true,"
          "\"id\":\"tricky\",\"neg\":-3,"
          "\"nested\":{\"a\":{},\"z\":[1,2.5,{\"b\":\"\u2028\u2029\"}]},"
          "\"none\":null,\"score\":1.0,\"tiny\":1e-07,"
          "\"title\":\"Ünïcode \\\"quoted\\\" \\\\ back\\u0001\\u001f\x7f tab\\t\"},"
          "\"outline\":{\"bookTitle\":\"T\",\"chapters\":[{\"id\":\"c1\",\"order\":1,"
          "\"title\":\"Ein \\\"Titel\\\" \\\\ 中\"},"
          "{\"id\":\"c2\",\"order\":2,\"title\":\"x\\u0000y\"}]},"
          "\"glossary\":{\"terms\":[]},"
          "\"state\":{\"i\":-9223372036854775808,\"m\":1e+20,\"n\":0.1,\"phase\":\"writing\","
          "\"u\":18446744073709551615},"
          "\"chapters\":[{\"id\":\"c1\",\"order\":1,\"title\":\"Ein \\\"Titel\\\" \\\\ 中\","
          "\"fileName\":\"01-ein.md\",\"content\":\"# Ein\\n\\n\\\"quotes\\\" and "
          "\\\\backslash\\\\ \\u0001\\u0002\\b\\f\\r\\u001b\x7f tabs\\t and 中文 😀 \u2028 end\"},"
          "{\"id\":\"c2\",\"order\":2,\"title\":\"x\\u0000y\",\"fileName\":\"02-x.md\","
          "\"content\":\"second\\n\"},"
          "{\"id\":\"7-extra\",\"order\":7,\"title\":\"7-extra\",\"fileName\":\"7-extra.md\","
          "\"content\":\"extra\"},"
          "{\"id\":\"12-late\",\"order\":12,\"title\":\"12-late\",\"fileName\":\"12-late.md\","
          "\"content\":\"late\"}],"
          "\"fullBookContent\":\"full \\\"book\\\"\\n\\u001f\",\"revision\":1,\"liveRun\":null}");
}

TEST_F(BookStore, AFirstScreenCarriesOneChaptersTextAndListsTheRest) {
  fs::path book = make_book();
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one\n").ok);
  ASSERT_TRUE(save(book, "c2", 2, "Core", "two\n").ok);
  write_file_atomic(book / "chapters/03-blank.md", " \n\t");  // left out, as in the whole book
  write_file_atomic(book / "full-book.md", "merged");
  const std::string path = book.string();
  const Json whole = call("load_book_command", {{"bookPath", path}}).value;

  // Each case: the chapter asked for, the chapter whose text comes.
  const std::pair<const char*, const char*> cases[] = {{"c2", "c2"}, {"c1", "c1"}, {"gone", "c1"}};
  for (const auto& [asked, shown] : cases) {
    SCOPED_TRACE(asked);
    Json part =
        call("load_book_command", {{"bookPath", path}, {"firstScreenChapterId", asked}}).value;
    EXPECT_EQ(part["partial"], true);
    EXPECT_EQ(part["fullBookContent"], nullptr);
    for (const char* key : {"bookPath", "meta", "outline", "glossary", "state"}) {
      EXPECT_EQ(part[key], whole[key]) << key;
    }
    ASSERT_EQ(part["chapters"].size(), whole["chapters"].size());
    for (size_t i = 0; i < whole["chapters"].size(); ++i) {
      Json expected = whole["chapters"][i];
      if (expected["id"] != shown) expected["content"] = "";
      EXPECT_EQ(part["chapters"][i], expected);
    }
  }

  // The whole book's reply is unchanged; a book of merged text alone gives it.
  EXPECT_FALSE(whole.contains("partial"));
  fs::remove_all(book / "chapters");
  Json merged =
      call("load_book_command", {{"bookPath", path}, {"firstScreenChapterId", "c1"}}).value;
  EXPECT_EQ(merged["chapters"], Json::array());
  EXPECT_EQ(merged["fullBookContent"], "merged");
}

TEST_F(BookStore, TheWorkspacesReplyCarriesTheLatestChaptersTextAndWhetherTheBookIsMerged) {
  fs::path book = make_book();
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one\n").ok);
  ASSERT_TRUE(save(book, "c2", 2, "Core", "  two\n").ok);
  write_file_atomic(book / "chapters/03-blank.md", " \n\t");  // left out, as in the whole book
  // Measured as the interface trims and counts: U+FEFF is trimmed, U+0085 is
  // not, and the emoji is two units.
  write_file_atomic(book / "chapters/04-late.md", "\uFEFF \U0001F600 a\u0085\n");
  // Of two chapters of the highest order, the one listed first is the latest.
  write_file_atomic(book / "chapters/04-later.md", "later");
  const std::map<std::string, int> lengths = {
      {"01-intro.md", 3}, {"02-core.md", 3}, {"04-late.md", 5}, {"04-later.md", 5}};
  const std::string path = book.string();
  const Json args = {{"bookPath", path}, {"latestChapterOnly", true}};

  // Each case: what "full-book.md" holds (none: no file), whether the book counts as merged.
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"merged", true}, {"", false}, {"caf\xE9", false}};
  for (const auto& [full, merged] : cases) {
    SCOPED_TRACE(full ? full : "(none)");
    fs::remove(book / "full-book.md");
    if (full) write_file_atomic(book / "full-book.md", full);
    const Json whole = call("load_book_command", {{"bookPath", path}}).value;
    const Reply r = call("load_book_command", args);
    ASSERT_TRUE(r.ok) << r.value;
    const Json& part = r.value;
    EXPECT_EQ(part["partial"], true);
    EXPECT_EQ(part["fullBookMerged"], merged);
    EXPECT_EQ(part["fullBookContent"], nullptr);
    for (const char* key : {"bookPath", "meta", "outline", "glossary", "state"}) {
      EXPECT_EQ(part[key], whole[key]) << key;
    }
    Json expected = whole["chapters"];
    ASSERT_EQ(expected.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      if (i != 2) expected[i]["content"] = "";
      expected[i]["textLength"] = lengths.at(expected[i]["fileName"].get<std::string>());
    }
    EXPECT_EQ(part["chapters"], expected);
  }

  // Without a chapter that holds text nothing is listed; the option off gives the whole book.
  for (const char* name : {"01-intro.md", "02-core.md", "04-late.md", "04-later.md"}) {
    fs::remove(book / "chapters" / name);
  }
  EXPECT_EQ(call("load_book_command", args).value["chapters"], Json::array());
  EXPECT_FALSE(call("load_book_command", {{"bookPath", path}, {"latestChapterOnly", false}})
                   .value.contains("partial"));
}

TEST_F(BookStore, AChapterFileWithoutProseStoredBeforeSuchSavesWereRefusedIsNoChapterWritten) {
  fs::path book = make_book();
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one\n").ok);
  ASSERT_TRUE(save(book, "c3", 3, "End", "# End\n\nthree\n").ok);
  // Chapter 2 as an older save left it: citation markers and headings only,
  // long enough to be judged in parts, recorded completed in every record.
  std::string markers = "# Core\n\n";
  while (markers.size() < 20000) markers += "[FACT:src/a.rs:1-3] 〔推論〕\n";
  write_file_atomic(book / "chapters/02-core.md", markers + "## 自测\n- [FACT:src/b.rs:4]\n");
  // Prose that comes only after as many lines of markers still counts.
  write_file_atomic(book / "chapters/04-late.md", markers + "At last, prose.\n");
  Json outline = read_json_file(book / "outline.json");
  for (Json& chapter : outline["chapters"]) chapter["status"] = "completed";
  write_file_atomic(book / "outline.json", outline.dump());
  const std::string path = book.string();
  ASSERT_TRUE(call("update_generation_state_command",
                   {{"bookPath", path},
                    {"state", {{"phase", "done"}, {"completedChapterIds", {"c1", "c2", "c3"}}}}})
                  .ok);

  auto files_of = [](const Json& reply) {
    std::vector<std::string> names;
    for (const Json& chapter : reply["chapters"]) names.push_back(chapter["fileName"]);
    return names;
  };
  const std::vector<std::string> written = {"01-intro.md", "03-end.md", "04-late.md"};
  for (const Json& args :
       {Json{{"bookPath", path}}, Json{{"bookPath", path}, {"firstScreenChapterId", "c2"}},
        Json{{"bookPath", path}, {"latestChapterOnly", true}}}) {
    const Reply r = call("load_book_command", args);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(files_of(r.value), written) << args;
  }
  EXPECT_EQ(read_book_chapters(book).size(), 3u);
  // Writing the chapter again replaces the file.
  ASSERT_TRUE(save(book, "c2", 2, "Core", "two\n").ok);
  EXPECT_EQ(files_of(call("load_book_command", {{"bookPath", path}}).value),
            (std::vector<std::string>{"01-intro.md", "02-core.md", "03-end.md", "04-late.md"}));
}

TEST_F(BookStore, RepliesKeepTheirDeclaredKeyOrder) {
  auto keys_of = [&](const std::string& name, const Json& args) {
    const auto reply = nlohmann::ordered_json::parse(reply_text(name, args));
    std::string keys;
    for (const auto& [k, v] : reply.items()) keys += k + " ";
    return keys;
  };
  EXPECT_EQ(keys_of("save_book_outline_command", {{"sourcePath", "/p"},
                                                  {"meta", {{"id", "b"}}},
                                                  {"outline", Json::object()},
                                                  {"glossary", Json::object()}}),
            "bookId bookPath projectId ");
  fs::path book = make_book();
  EXPECT_EQ(keys_of("load_book_command", {{"bookPath", book.string()}}),
            "bookPath meta outline glossary state chapters fullBookContent revision liveRun ");
  EXPECT_EQ(keys_of("save_chapter_command", {{"bookPath", book.string()},
                                             {"chapterId", "c1"},
                                             {"order", 1},
                                             {"title", "Intro"},
                                             {"content", "x"}}),
            "chapterFile chapterId ");
  EXPECT_EQ(keys_of("merge_full_book_command", {{"bookPath", book.string()},
                                                {"prefaceMd", ""},
                                                {"prerequisitesAppendixMd", ""},
                                                {"glossaryAppendixMd", ""},
                                                {"aboutProjectMd", ""},
                                                {"readingPath", Json::array()}}),
            "fullBookPath chapterCount ");
}

TEST_F(BookStore, EveryChangeToABookIsNumberedHeardAndReadWithItsRevision) {
  std::vector<Json> heard;
  host_.book_changes().set_listener([&](const Json& change) { heard.push_back(change); });
  const fs::path book = make_book();
  const fs::path other = make_book({{"id", "b2"}});
  const std::string path = book.string();
  auto revision_read = [&](Json args) {
    args["bookPath"] = path;
    const Reply r = call("load_book_command", args);
    EXPECT_TRUE(r.ok) << r.value;
    return r.value["revision"];
  };
  // Each case: the command that changes the book, its arguments, the change heard.
  const std::tuple<const char*, Json, const char*> cases[] = {
      {"save_chapter_command",
       {{"chapterId", "c1"}, {"order", 1}, {"title", "Intro"}, {"content", "one"}},
       "chapter"},
      {"update_generation_state_command", {{"state", {{"phase", "writing"}}}}, "state"},
      {"merge_full_book_command",
       {{"prefaceMd", ""},
        {"prerequisitesAppendixMd", ""},
        {"glossaryAppendixMd", ""},
        {"aboutProjectMd", ""},
        {"readingPath", Json::array()}},
       "merged"},
      {"update_generation_state_command", {{"state", {{"phase", "done"}}}}, "state"},
  };
  uint64_t last = heard.back()["revision"];
  for (const auto& [name, given, change] : cases) {
    SCOPED_TRACE(name);
    Json args = given;
    args["bookPath"] = path;
    ASSERT_TRUE(call(name, args).ok);
    const Json& event = heard.back();
    EXPECT_EQ(event["bookId"], "b1");
    EXPECT_EQ(event["bookPath"], path);
    EXPECT_EQ(event["change"], change);
    EXPECT_GT(event["revision"].get<uint64_t>(), last);
    last = event["revision"];
    // Every kind of read says the revision of the state it read.
    EXPECT_EQ(revision_read(Json::object()), last);
    EXPECT_EQ(revision_read({{"latestChapterOnly", true}}), last);
    EXPECT_EQ(revision_read({{"firstScreenChapterId", "c1"}}), last);
  }
  // Another book's changes leave this one's revision; its own are its own.
  EXPECT_EQ(call("load_book_command", {{"bookPath", other.string()}}).value["revision"],
            heard[1]["revision"]);
  ASSERT_TRUE(call("delete_book_command", {{"bookPath", other.string()}}).ok);
  EXPECT_EQ(heard.back()["change"], "deleted");
  EXPECT_EQ(heard.back()["bookId"], "b2");
  EXPECT_EQ(revision_read(Json::object()), last);
  // What a window needs at once comes with the change.
  EXPECT_EQ(heard[2]["chapterId"], "c1");
  EXPECT_EQ(heard[2]["order"], 1);
  EXPECT_EQ(heard[3]["phase"], "writing");
  // A refused change is not heard.
  const size_t count = heard.size();
  EXPECT_FALSE(save(book, "c1", 1, "Intro", " \n").ok);
  EXPECT_EQ(heard.size(), count);
  host_.book_changes().set_listener(nullptr);
}

TEST_F(BookStore, AChangeSeenInABooksFilesIsHeardUnlessThisProcessJustMadeOne) {
  std::vector<Json> heard;
  std::vector<std::string> watched;
  BookChanges& changes = host_.book_changes();
  changes.set_listener([&](const Json& change) { heard.push_back(change); });
  changes.set_watcher([&](const std::string& dir, const std::string&) { watched.push_back(dir); });
  const fs::path book = make_book();
  const std::string path = book.string();
  // A book a window reads is handed to the watcher.
  ASSERT_TRUE(call("load_book_command", {{"bookPath", path}}).ok);
  ASSERT_EQ(watched.size(), 1u);
  const std::string dir = watched[0];
  const auto margin = std::chrono::milliseconds(300);
  const auto before = BookChanges::Clock::now();
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one").ok);
  // Changes first seen while the process wrote, or just after, were that write.
  EXPECT_FALSE(changes.record_outside(dir, path, before, margin));
  EXPECT_FALSE(changes.record_outside(dir, path, BookChanges::Clock::now() + margin / 2, margin));
  const size_t count = heard.size();
  // Changes first seen a while after it are another process's: heard as one, with a newer revision.
  EXPECT_TRUE(changes.record_outside(dir, path, BookChanges::Clock::now() + margin * 2, margin));
  ASSERT_EQ(heard.size(), count + 1);
  EXPECT_EQ(heard.back()["change"], "files");
  EXPECT_EQ(heard.back()["bookId"], "b1");
  EXPECT_GT(heard.back()["revision"].get<uint64_t>(), heard[count - 1]["revision"].get<uint64_t>());
  EXPECT_EQ(call("load_book_command", {{"bookPath", path}}).value["revision"],
            heard.back()["revision"]);
  // That change is no write of this process: the next one seen is told too.
  EXPECT_TRUE(changes.record_outside(dir, path, BookChanges::Clock::now() + margin * 2, margin));
  changes.set_listener(nullptr);
  changes.set_watcher(nullptr);
}

TEST_F(BookStore, ABooksRunLivesWhileThePageThatCarriesItDoes) {
  std::vector<Json> heard;
  host_.book_changes().set_listener([&](const Json& change) { heard.push_back(change); });
  const fs::path book = make_book({{"status", "generating"}});
  const std::string path = book.string();
  // The page's end, as the shell tells it: the functions to run once it is gone.
  std::vector<std::function<void()>> at_page_end;
  auto begin = [&] {
    std::promise<test::CommandResult> answer;
    CommandCall c;
    c.name = "begin_book_run_command";
    c.args = {{"bookPath", path}};
    c.when_page_gone = [&](std::function<void()> fn) { at_page_end.push_back(std::move(fn)); };
    c.responder = [&](bool ok, Json value) { answer.set_value({ok, std::move(value)}); };
    host_.dispatcher().dispatch(std::move(c));
    return answer.get_future().get();
  };
  auto live = [&] { return call("load_book_command", {{"bookPath", path}}).value["liveRun"]; };
  auto listed = [&] { return call("list_books_command", Json::object()).value[0]["runLive"]; };
  EXPECT_EQ(live(), nullptr);
  EXPECT_EQ(listed(), false);

  const Reply first = begin();
  ASSERT_TRUE(first.ok) << first.value;
  const uint64_t run = first.value["runId"];
  EXPECT_EQ(live(), Json::object());
  EXPECT_EQ(listed(), true);
  EXPECT_EQ(heard.back()["change"], "run");
  EXPECT_EQ(heard.back()["live"], true);
  // One run of a book at a time.
  const Reply second = begin();
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "This book is already being written in a window.");

  // Its step reaches every window and every reading; a step of another run, or too large, does not.
  const Json step = {{"kind", "polishing"}, {"order", 2}};
  ASSERT_TRUE(
      call("book_run_step_command", {{"bookPath", path}, {"runId", run}, {"step", step}}).ok);
  EXPECT_EQ(heard.back()["step"], step);
  const uint64_t revision = heard.back()["revision"];
  EXPECT_EQ(call("load_book_command", {{"bookPath", path}}).value["revision"], revision);
  EXPECT_EQ(live(), Json({{"step", step}}));
  ASSERT_TRUE(call("book_run_step_command",
                   {{"bookPath", path}, {"runId", run + 100}, {"step", {{"kind", "writing"}}}})
                  .ok);
  EXPECT_FALSE(
      call("book_run_step_command",
           {{"bookPath", path}, {"runId", run}, {"step", {{"text", std::string(3000, 'x')}}}})
          .ok);
  EXPECT_EQ(live(), Json({{"step", step}}));
  // A run's life writes nothing in the book: no file change of this process is assumed.
  EXPECT_EQ(read_json_file(book / "meta.json")["status"], "generating");

  // The page that carried it goes: the run ends, and every window hears it.
  ASSERT_EQ(at_page_end.size(), 1u);  // the refused begin left nothing to end
  at_page_end[0]();
  EXPECT_EQ(live(), nullptr);
  EXPECT_EQ(listed(), false);
  EXPECT_EQ(heard.back()["live"], false);
  EXPECT_GT(heard.back()["revision"].get<uint64_t>(), revision);

  // A run that ends itself; ending it again, or after its page went, is no error.
  const Reply again = begin();
  ASSERT_TRUE(again.ok) << again.value;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        call("end_book_run_command", {{"bookPath", path}, {"runId", again.value["runId"]}}).ok);
  }
  at_page_end.back()();
  EXPECT_EQ(live(), nullptr);
  EXPECT_EQ(error("begin_book_run_command", {{"bookPath", (home_.root() / "elsewhere").string()}}),
            "Book path not found: " + (home_.root() / "elsewhere").string());
  host_.book_changes().set_listener(nullptr);
}

// Changes of a book's folder that another process makes on and on are told
// within a bound of the first, and again within it while they go on; a
// change alone waits only for the pause that ends it.
TEST(ChangeSettlingTest, AStreamOfChangesIsToldWithinABound) {
  using ms = std::chrono::milliseconds;
  const ms settle(250);
  const ms longest(1000);
  const ChangeSettling::Clock::time_point start{};
  struct Case {
    const char* name;
    ms every;  // between two changes
    ms until;  // the changes go on this long
  } cases[] = {{"a flood", ms(1), ms(20000)},
               {"a stream", ms(100), ms(20000)},
               {"one change", ms(1), ms(0)},
               {"changes just under the pause", ms(240), ms(5000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeSettling settling(settle, longest);
    // The time the run of changes is to be told, as each change sets it anew.
    std::optional<ChangeSettling::Clock::time_point> due;
    std::vector<ms> waits;  // from each run's first change to its telling
    for (ms t(0); t <= c.until + longest * 2; t += c.every) {
      const auto now = start + t;
      if (due && *due <= now) {
        waits.push_back(std::chrono::duration_cast<ms>(*due - settling.told()));
        due.reset();
      }
      if (t <= c.until) due = now + settling.seen(now);
    }
    ASSERT_FALSE(waits.empty());
    for (ms wait : waits) EXPECT_LE(wait, longest);
    if (c.until == ms(0)) {
      EXPECT_EQ(waits, std::vector<ms>{settle});
    }
    // A run that goes on is told about once each bound, none missed.
    if (c.until >= ms(5000)) {
      EXPECT_GE(waits.size(), size_t(c.until / longest));
    }
  }
}

TEST_F(BookStore, EveryBookPathOutsideTheBooksFolderIsRefused) {
  fs::path book = make_book();
  // A look-alike book outside the books folder, and one three levels down.
  const fs::path outside = home_.root() / "outside/g/b";
  fs::create_directories(outside / "chapters");
  for (const char* f : {"meta.json", "outline.json", "glossary.json", "state.json"}) {
    write_file_atomic(outside / f, "{}");
  }
  fs::create_directories(book / "nested");
  fs::create_directory_symlink(outside, book.parent_path() / "linked");
  const std::string not_found = "Book path not found: ";
  const Json text_args = {{"prefaceMd", ""},
                          {"prerequisitesAppendixMd", ""},
                          {"glossaryAppendixMd", ""},
                          {"aboutProjectMd", ""},
                          {"readingPath", Json::array()}};
  for (const std::string& bad :
       {outside.string(), (book / "nested").string(), book.parent_path().string(),
        (book.parent_path() / "linked").string(), (book / "../../../../outside/g/b").string(),
        (book / "missing").string()}) {
    EXPECT_EQ(error("load_book_command", {{"bookPath", bad}}), not_found + bad);
    EXPECT_EQ(error("update_generation_state_command",
                    {{"bookPath", bad}, {"state", {{"phase", "done"}}}}),
              not_found + bad);
    EXPECT_EQ(save(bad, "c1", 1, "x", "text").value, not_found + bad);
    Json merge = text_args;
    merge["bookPath"] = bad;
    EXPECT_EQ(error("merge_full_book_command", merge), not_found + bad);
  }
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(outside)) entries.push_back(e.path());
  EXPECT_EQ(entries.size(), 5u);  // nothing added
  EXPECT_TRUE(fs::is_empty(book / "nested"));
  EXPECT_EQ(test::slurp(outside / "state.json"), "{}");
}

TEST_F(BookStore, GenerationPhasesMoveTheBookStatus) {
  fs::path book = make_book({{"status", "draft"}});
  auto status_after = [&](const Json& state) {
    Reply r =
        call("update_generation_state_command", {{"bookPath", book.string()}, {"state", state}});
    EXPECT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(read_json_file(book / "state.json"), state);  // stored as received
    return read_json_file(book / "meta.json")["status"].get<std::string>();
  };
  for (const char* phase : {"writing", "adjacentPolish", "bookPolish"}) {
    write_file_atomic(book / "meta.json", R"({"id":"b1","status":"draft"})");
    EXPECT_EQ(status_after({{"phase", phase}}), "generating") << phase;
  }
  // A run that ended early is no longer shown as generating.
  EXPECT_EQ(status_after({{"phase", "failed"}}), "failed");
  EXPECT_EQ(status_after({{"phase", "cancelled"}, {"cancelled", true}}), "cancelled");
  // Other phases leave the meta byte for byte as it was.
  const std::string meta = R"({"id":"b1","status":"draft"})";
  write_file_atomic(book / "meta.json", meta);
  for (const Json& state :
       {Json{{"phase", "Done"}}, Json{{"phase", "done "}}, Json{{"phase", "architecture"}},
        Json{{"phase", "Failed"}}, Json{{"phase", "Cancelled"}}, Json{{"phase", 3}}, Json::object(),
        Json::array(), Json("done")}) {
    status_after(state);
    EXPECT_EQ(test::slurp(book / "meta.json"), meta) << state;
  }

  // "done": draft while the outline plans more chapters than there are files.
  // (A state that is not an object, like the last one, fails a chapter save.)
  EXPECT_EQ(save(book, "c1", 1, "Intro", "one").value,
            "JSON file " + (book / "state.json").string() + " does not hold an object");
  write_file_atomic(book / "state.json", "{}");
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one").ok);
  ASSERT_TRUE(save(book, "c2", 2, "Core", "two").ok);
  EXPECT_EQ(status_after({{"phase", "done"}}), "draft");
  // An update that stopped, cancelled or failed, keeps a book as complete as its files make it.
  const Json stopped_update = {
      {"phase", "cancelled"},
      {"cancelled", true},
      {"incrementalUpdate", {{"chapterIds", {"c2"}}, {"newSourceHash", nullptr}}}};
  Json failed_update = stopped_update;
  failed_update["phase"] = "failed";
  failed_update["failedChapterIds"] = {"c2"};
  EXPECT_EQ(status_after(stopped_update), "draft");
  EXPECT_EQ(status_after(failed_update), "draft");
  ASSERT_TRUE(save(book, "c3", 3, "End", "three").ok);
  EXPECT_EQ(status_after({{"phase", "done"}}), "completed");
  for (const Json& update : {stopped_update, failed_update}) {
    EXPECT_EQ(status_after({{"phase", "writing"}}), "generating");
    EXPECT_EQ(status_after(update), "completed") << update;
    Json not_an_update = update;
    not_an_update["incrementalUpdate"] = nullptr;
    EXPECT_EQ(status_after(not_an_update), update["phase"].get<std::string>()) << update;
  }
  write_file_atomic(book / "chapters/03-end.md", "caf\xE9");  // unreadable: no chapters
  EXPECT_EQ(status_after({{"phase", "done"}}), "draft");
  write_file_atomic(book / "outline.json", R"({"chapters":[]})");
  EXPECT_EQ(status_after({{"phase", "done"}}), "completed");
  fs::remove(book / "outline.json");
  EXPECT_EQ(status_after({{"phase", "done"}}), "completed");

  // A meta that is missing or not an object fails after the state is stored.
  write_file_atomic(book / "meta.json", "[1]");
  EXPECT_EQ(error("update_generation_state_command",
                  {{"bookPath", book.string()}, {"state", {{"phase", "writing"}}}}),
            "JSON file " + (book / "meta.json").string() + " does not hold an object");
  EXPECT_EQ(test::slurp(book / "meta.json"), "[1]");
  write_file_atomic(book / "meta.json", "null");
  EXPECT_EQ(status_after({{"phase", "writing"}}), "generating");
  fs::remove(book / "meta.json");
  EXPECT_EQ(error("update_generation_state_command",
                  {{"bookPath", book.string()}, {"state", {{"phase", "done"}, {"n", 1}}}}),
            "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(read_json_file(book / "state.json")["n"], 1);
}

TEST_F(BookStore, TheChapterCountFollowsEveryChangeMadeOutsideBetweenSaves) {
  fs::path book = make_book();
  fs::path chapters = book / "chapters";
  auto count = [&] { return read_json_file(book / "meta.json")["completedChapterCount"]; };
  // Written in place, as an editor may: the same file, no new entry in the folder.
  auto write_in_place = [](const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one").ok);
  ASSERT_TRUE(save(book, "c2", 2, "Core", "two").ok);
  EXPECT_EQ(count(), 2);

  struct Step {
    const char* what;
    std::function<void()> change;
    int expected;  // after c3 is saved again
  };
  const Step steps[] = {
      {"a chapter blanked in place", [&] { write_in_place(chapters / "01-intro.md", " \n"); }, 2},
      {"given text again in place", [&] { write_in_place(chapters / "01-intro.md", "1"); }, 3},
      {"a chapter removed", [&] { fs::remove(chapters / "02-core.md"); }, 2},
      {"a chapter renamed", [&] { fs::rename(chapters / "01-intro.md", chapters / "07-x.md"); }, 2},
      {"a folder and a link named as chapters",
       [&] {
         fs::create_directory(chapters / "08-dir.md");
         fs::create_symlink(chapters / "07-x.md", chapters / "09-link.md");
       },
       2},
      {"the chapters folder made anew",
       [&] {
         fs::remove_all(chapters);
         fs::create_directory(chapters);
         write_in_place(chapters / "04-kept.md", "4");
       },
       2},
  };
  for (const Step& step : steps) {
    step.change();
    ASSERT_TRUE(save(book, "c3", 3, "End", "three").ok) << step.what;
    EXPECT_EQ(count(), step.expected) << step.what;
  }
  // A file of the same order written by another program is replaced by the
  // chapter saved under a new title, the cached listing notwithstanding.
  write_in_place(chapters / "03-by-hand.md", "x");
  ASSERT_TRUE(save(book, "c3", 3, "Last", "three").ok);
  EXPECT_FALSE(fs::exists(chapters / "03-by-hand.md"));
  EXPECT_FALSE(fs::exists(chapters / "03-end.md"));
  EXPECT_EQ(count(), 2);
}

TEST_F(BookStore, SavingAChapterUpdatesEveryRecord) {
  fs::path book = make_book({{"status", "completed"}, {"keep", {{"nested", 1.0}}}});
  write_file_atomic(book / "state.json",
                    R"({"bookId":"b1","phase":"writing","currentChapterId":"c2",)"
                    R"("completedChapterIds":[7,"c0"],"cancelled":false})");
  Reply r = save(book, "c2", 2, "Core Ideas", "  ## Core\ntext\n");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, Json({{"chapterFile", (book / "chapters/02-core-ideas.md").string()},
                           {"chapterId", "c2"}}));
  EXPECT_EQ(test::slurp(book / "chapters/02-core-ideas.md"), "  ## Core\ntext\n");

  Json outline = read_json_file(book / "outline.json");
  EXPECT_EQ(outline["chapters"][1]["status"], "completed");
  EXPECT_EQ(outline["chapters"][0]["status"], "pending");
  Json meta = read_json_file(book / "meta.json");
  EXPECT_EQ(meta["status"], "generating");
  EXPECT_EQ(meta["completedChapterCount"], 1);
  EXPECT_TRUE(meta["keep"]["nested"].is_number_float());
  Json state = read_json_file(book / "state.json");
  EXPECT_EQ(state["completedChapterIds"], Json::parse(R"([7,"c0","c2"])"));
  EXPECT_EQ(state["phase"], "writing");
  EXPECT_EQ(state["updatedAt"], meta["updatedAt"]);
  EXPECT_EQ(state["currentChapterId"], "c2");
  EXPECT_EQ(state["cancelled"], false);

  // Saving again under another title replaces the chapter's file; the id is
  // listed once. A file of order 0 without a number prefix is not a chapter
  // of that order and stays.
  write_file_atomic(book / "chapters/notes.md", "n");
  write_file_atomic(book / "chapters/+2-old.md", "stale copy");
  ASSERT_TRUE(save(book, "c2", 2, "核心", "again").ok);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(book / "chapters"))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"02-.md", "notes.md"}));
  EXPECT_EQ(read_json_file(book / "meta.json")["completedChapterCount"], 2);
  EXPECT_EQ(read_json_file(book / "state.json")["completedChapterIds"],
            Json::parse(R"([7,"c0","c2"])"));

  // Chapter files written by others count once they hold text: one written
  // blank does not, until it is written again with text.
  write_file_atomic(book / "chapters/05-blank.md", " \n\t\n");
  write_file_atomic(book / "chapters/06-by-hand.md", "text");
  ASSERT_TRUE(save(book, "c2", 2, "核心", "again").ok);
  EXPECT_EQ(read_json_file(book / "meta.json")["completedChapterCount"], 3);
  write_file_atomic(book / "chapters/05-blank.md", "now text");
  ASSERT_TRUE(save(book, "c2", 2, "核心", "again").ok);
  EXPECT_EQ(read_json_file(book / "meta.json")["completedChapterCount"], 4);

  // A missing state is started afresh, without a phase: no run wrote it.
  fs::remove(book / "state.json");
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "one").ok);
  Json fresh = read_json_file(book / "state.json");
  EXPECT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh["completedChapterIds"], Json::parse(R"(["c1"])"));
}

TEST_F(BookStore, AChapterSavedOutsideARunLeavesTheBookAsARunWould) {
  struct Case {
    const char* phase;   // stored before the save ("" for none)
    const char* status;  // the book's status before the save
    int saved_before;    // chapters already written (of three)
    const char* expected;
  };
  const Case cases[] = {
      {"", "draft", 0, "draft"},
      {"architecture", "draft", 1, "draft"},
      {"done", "draft", 2, "draft"},  // every chapter written, but never assembled
      {"done", "completed", 3, "completed"},
      {"cancelled", "cancelled", 1, "cancelled"},
      {"failed", "failed", 1, "failed"},
      {"writing", "draft", 1, "generating"},  // a run is going
      {"bookPolish", "generating", 2, "generating"},
  };
  const std::pair<const char*, const char*> chapters[] = {
      {"c1", "Intro"}, {"c2", "Core"}, {"c3", "End"}};
  for (const Case& c : cases) {
    fs::path book = make_book({{"id", "b-" + std::string(c.phase) + c.status}});
    for (int i = 0; i < c.saved_before; ++i) {
      write_file_atomic(book / "chapters" / (std::string("0") + std::to_string(i + 1) + "-x.md"),
                        "text");
    }
    Json state = {{"completedChapterIds", Json::array()}};
    if (*c.phase) state["phase"] = c.phase;
    write_file_atomic(book / "state.json", state.dump());
    Json meta = read_json_file(book / "meta.json");
    meta["status"] = c.status;
    write_file_atomic(book / "meta.json", meta.dump());

    const auto& [id, title] = chapters[std::min(c.saved_before, 2)];
    ASSERT_TRUE(save(book, id, std::min(c.saved_before, 2) + 1, title, "body").ok) << c.phase;
    EXPECT_EQ(read_json_file(book / "meta.json")["status"], c.expected)
        << c.phase << " " << c.status;
    Json after = read_json_file(book / "state.json");
    // The phase is the run's: the save keeps it as it was.
    if (*c.phase) {
      EXPECT_EQ(after["phase"], c.phase);
    } else {
      EXPECT_FALSE(after.contains("phase"));
    }
  }
}

TEST_F(BookStore, ChapterSaveFaults) {
  fs::path book = make_book();
  for (const char* blank : {"", " \n\t", "\u3000"}) {
    EXPECT_EQ(save(book, "c1", 1, "Intro", blank).value, "章节正文内容不能为空，拒绝保存空内容。");
  }
  EXPECT_TRUE(fs::is_empty(book / "chapters"));

  // Citation markers, labels, headings and code are no chapter, however many there are.
  std::string markers;
  for (int i = 1; i <= 40; ++i)
    markers += "[FACT:src/a.rs:" + std::to_string(i) + "-" + std::to_string(i + 2) + "] ";
  for (const std::string& no_prose :
       {markers, "# Chapter 1\n\n" + markers + "\n\n## 自测\n- " + markers,
        std::string(
            "**[INFERENCE]** 〔推論〕 [FACT:a.rs:1-2]\n\n```go\nfunc main() {}\n```\n`x := 1` → …"),
        std::string("- [FACT:a.rs:1-2]\n> [FACT:b.rs:3-4]\n---\n| [FACT:c.rs:1] |\n")}) {
    EXPECT_EQ(save(book, "c1", 1, "Intro", no_prose).value,
              "章节只有引用标记或标题，没有正文，拒绝保存。")
        << no_prose;
  }
  EXPECT_TRUE(fs::is_empty(book / "chapters"));
  EXPECT_EQ(read_json_file(book / "meta.json").value("completedChapterCount", 0), 0);
  // One word of prose beside the markers is enough for the store; a link counts by its text.
  for (const char* prose : {"本章 [FACT:a.rs:1]", "[see](https://example.com/a) [FACT:a.rs:1]",
                            "```\ncode\n```\nok", "~~~\n```\n~~~\nÉté", "[FACT:a.rs:1] 42"}) {
    EXPECT_TRUE(holds_prose(prose)) << prose;
  }
  EXPECT_FALSE(holds_prose("[](https://example.com/words) `code`"));
  // Openings without a closing are text; text that is not UTF-8 is not judged.
  for (const auto& [text, prose] : std::initializer_list<std::pair<std::string, bool>>{
           {"[FACT:a.rs:1] [see the code", true},
           {"`unclosed 〔推論", true},
           {"[[[ ``` 〔〔 【", false},
           {"[see [FACT:a.rs:1]](https://example.com/a)", true},
           {"[FACT:a.rs:1] \xC3", true},
           {"\xE3\x81\x82 [FACT:a.rs:1]", true},
           // Lines of unclosed openings, each once searched to the line's end before.
           {std::string(4 << 20, '['), false},
           {std::string(4 << 20, '[') + " word", true},
           {[] {
              std::string s;
              for (int i = 0; i < (1 << 19); ++i) s += "〔";
              return s;
            }(),
            false}}) {
    EXPECT_EQ(holds_prose(text), prose) << text.substr(0, 40);
  }

  Reply bad_order = call("save_chapter_command", {{"bookPath", book.string()},
                                                  {"chapterId", "c1"},
                                                  {"order", -1},
                                                  {"title", "x"},
                                                  {"content", "x"}});
  EXPECT_NE(bad_order.value.get<std::string>().find("invalid args `order`"), std::string::npos);

  // A record that exists but does not parse fails the save and is kept.
  for (const char* record : {"outline.json", "meta.json", "state.json"}) {
    const std::string before = test::slurp(book / record);
    write_file_atomic(book / record, "{ broken");
    Reply r = save(book, "c1", 1, "Intro", "text");
    EXPECT_FALSE(r.ok) << record;
    EXPECT_EQ(r.value.get<std::string>().rfind(
                  "Failed to parse JSON file " + (book / record).string(), 0),
              0u)
        << r.value;
    EXPECT_EQ(test::slurp(book / record), "{ broken");
    write_file_atomic(book / record, before);
  }
  EXPECT_EQ(test::slurp(book / "chapters/01-intro.md"), "text");
}

// A chapter past its bound is neither saved nor read; an outline of more
// chapters than any window can list is neither saved nor loaded.
TEST_F(BookStore, ChaptersAndOutlinesHaveABound) {
  fs::path book = make_book();
  const std::string largest(kMaxChapterBytes, 'x');
  EXPECT_EQ(save(book, "c1", 1, "Intro", largest + "y").value,
            "章节过大（16.1 MB），每章最多 16 MB");
  EXPECT_TRUE(fs::is_empty(book / "chapters"));
  // The bound holds for what is written: a marker fitted to the function it
  // lies in grows by a byte and takes a chapter at the bound past it.
  fs::create_directories(project() / "src");
  write_file_atomic(project() / "src/w.rs",
                    "// 1\n// 2\nfn wide() {\n" + std::string(8, ' ') + "\n\n\n\n\n\n\n\n}\n");
  const std::string marker = "See [FACT:src/w.rs:4-9] ";
  EXPECT_EQ(save(book, "c1", 1, "Intro", marker + largest.substr(marker.size())).value,
            "章节过大（16.1 MB），每章最多 16 MB");
  EXPECT_TRUE(fs::is_empty(book / "chapters"));
  ASSERT_TRUE(save(book, "c1", 1, "Intro", marker + largest.substr(marker.size() + 1)).ok);
  EXPECT_EQ(fs::file_size(book / "chapters/01-intro.md"), kMaxChapterBytes);
  ASSERT_TRUE(save(book, "c1", 1, "Intro", largest).ok);
  const Reply loaded = call("load_book_command", {{"bookPath", book.string()}});
  ASSERT_TRUE(loaded.ok) << loaded.value;

  // A chapter file grown (or put) past the bound outside the application: a
  // sparse 600 MB file, which a read would take whole.
  {
    UniqueFd file(
        ::open((book / "chapters/02-core.md").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), "#", 1), 1);
    ASSERT_EQ(::ftruncate(file.get(), off_t{600} << 20), 0);
  }
  const std::string too_large = "章节文件过大：02-core.md（600 MB，每章最多 16 MB）";
  for (const Json& args : {Json{{"bookPath", book.string()}},
                           Json{{"bookPath", book.string()}, {"firstScreenChapterId", "c2"}},
                           Json{{"bookPath", book.string()}, {"latestChapterOnly", true}}}) {
    EXPECT_EQ(error("load_book_command", args), too_large) << args;
  }
  EXPECT_EQ(error("merge_full_book_command", {{"bookPath", book.string()},
                                              {"prefaceMd", ""},
                                              {"prerequisitesAppendixMd", ""},
                                              {"glossaryAppendixMd", ""},
                                              {"aboutProjectMd", ""},
                                              {"readingPath", Json::array()}}),
            too_large);
  fs::remove(book / "chapters/02-core.md");

  auto outline_of = [](size_t chapters) {
    Json list = Json::array();
    for (size_t i = 1; i <= chapters; ++i) {
      list.push_back({{"id", "c" + std::to_string(i)}, {"order", i}, {"title", "T"}});
    }
    return Json{{"bookTitle", "Long"}, {"summary", "s"}, {"chapters", list}};
  };
  auto save_outline = [&](const Json& outline) {
    return call("save_book_outline_command", {{"sourcePath", project().string()},
                                              {"meta", {{"id", "long"}}},
                                              {"outline", outline},
                                              {"glossary", {{"terms", Json::array()}}}});
  };
  Reply refused = save_outline(outline_of(kMaxOutlineChapters + 1));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "大纲章节过多（1001 章），最多 1000 章");
  EXPECT_FALSE(fs::exists(book.parent_path() / "long"));
  Reply saved = save_outline(outline_of(kMaxOutlineChapters));
  ASSERT_TRUE(saved.ok) << saved.value;
  const std::string long_book = saved.value["bookPath"].get<std::string>();
  ASSERT_TRUE(call("load_book_command", {{"bookPath", long_book}}).ok);
  // Written past the bound by another hand: the book says why it cannot open.
  write_json_pretty(fs::path(long_book) / "outline.json", outline_of(100000));
  EXPECT_EQ(error("load_book_command", {{"bookPath", long_book}}),
            "大纲章节过多（100000 章），最多 1000 章");
}

// The merged book is bounded: a merge that would pass the bound writes
// nothing, and a "full-book.md" past it (put there by another
// hand) is neither loaded nor exported.
TEST_F(BookStore, TheMergedBookHasABound) {
  fs::path book = make_book();
  const Json merge_args = {{"bookPath", book.string()},     {"prefaceMd", ""},
                           {"prerequisitesAppendixMd", ""}, {"glossaryAppendixMd", ""},
                           {"aboutProjectMd", ""},          {"readingPath", Json::array()}};
  fs::create_directories(book / "chapters");
  write_file_atomic(book / "chapters/01-part.md", "A first chapter of prose.\n");
  ASSERT_TRUE(call("merge_full_book_command", merge_args).ok);
  const std::string merged = test::slurp(book / "full-book.md");
  // Chapters within their own bound whose sum passes the book's: the merge
  // stops reading once past it.
  std::string part;
  for (const std::string line = std::string(63, 'x') + "\n"; part.size() < (13u << 20);)
    part += line;
  for (int i = 1; i <= 5; ++i)
    write_file_atomic(book / ("chapters/0" + std::to_string(i) + "-part.md"), part);
  EXPECT_EQ(error("merge_full_book_command", merge_args), "全书过大（65 MB），最多 64 MB");
  EXPECT_EQ(test::slurp(book / "full-book.md"), merged);
  // The merged text the refused merge left holds another book than the
  // chapters: an export is of the chapters, and says why there is none.
  EXPECT_EQ(error("export_book_epub_command", {{"bookPath", book.string()}}),
            "全书过大（65 MB），最多 64 MB");

  // A sparse 600 MB file, which a read would take whole. A book without
  // chapters reads it in every way it is loaded.
  fs::remove_all(book / "chapters");
  {
    UniqueFd file(::open((book / "full-book.md").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), "#", 1), 1);
    ASSERT_EQ(::ftruncate(file.get(), off_t{600} << 20), 0);
  }
  const std::string too_large = "全书过大（600 MB），最多 64 MB";
  for (const Json& args : {Json{{"bookPath", book.string()}},
                           Json{{"bookPath", book.string()}, {"firstScreenChapterId", "c1"}},
                           Json{{"bookPath", book.string()}, {"latestChapterOnly", true}}}) {
    EXPECT_EQ(error("load_book_command", args), too_large) << args;
  }
  EXPECT_EQ(error("export_book_epub_command", {{"bookPath", book.string()}}), too_large);
}

// A 120-line file with a function on lines 40 to 58, two overlapping
// functions for the tie rule, and a file that is not UTF-8.
class FactSnapping : public testing::Test {
 protected:
  void SetUp() override {
    std::string a;
    for (int i = 1; i <= 120; ++i) {
      if (i == 40) {
        a += "fn target() {\n";
      } else if (i == 58) {
        a += "}\n";
      } else {
        a += "    // line " + std::to_string(i) + "\n";
      }
    }
    dir_.write("project/src/a.rs", a);
    std::vector<std::string> lines(40, "    let x = 1;");
    lines[9] = "fn one() {";
    lines[19] = "}";
    lines[21] = "fn two() {";
    lines[31] = "}";
    std::string b;
    for (const auto& l : lines) b += l + "\n";
    dir_.write("project/src/b.rs", b);
    dir_.write("project/src/latin1.rs", "// caf\xE9\n");
    dir_.write("outside.rs", a);
  }
  std::string adjust(const std::string& content) {
    return adjust_fact_markers(dir_ / "project", content);
  }
  test::TempDir dir_;
};

TEST_F(FactSnapping, FitsMarkersToTheSource) {
  const std::pair<const char*, const char*> cases[] = {
      {"[FACT:src/a.rs:0-3]", "[FACT:src/a.rs:1-3]"},
      {"[FACT:src/a.rs:100-125]", "[FACT:src/a.rs:100-120]"},
      {"[FACT:src/a.rs:100-131]", "[FACT:src/a.rs:100-131]"},
      {"[FACT:src/a.rs:42-55]", "[FACT:src/a.rs:40-58]"},
      {"[FACT:src/a.rs:25-55]", "[FACT:src/a.rs:25-55]"},
      {"see [FACT: ./src/a.rs#L42-L55].", "see [FACT:src/a.rs:40-58]."},
      {"[fact:src/a.rs:42-55]", "[fact:src/a.rs:42-55]"},
      {"[FACT:src/a.rs:42-55] and [FACT:src/a.rs:42-55]",
       "[FACT:src/a.rs:40-58] and [FACT:src/a.rs:40-58]"},
      {"[FACT:src/b.rs:16-26]", "[FACT:src/b.rs:10-20]"},  // a tie: the first symbol wins
      {"[FACT:src/b.rs:17-27]", "[FACT:src/b.rs:22-32]"},
      {"[FACT:a.rs:42-55]", "[FACT:a.rs:40-58]"},  // found by its name alone
      {"[FACT:src/missing.rs:0-3]", "[FACT:src/missing.rs:0-3]"},
      {"[FACT:../outside.rs:0-3]", "[FACT:../outside.rs:0-3]"},
      {"[FACT:src/latin1.rs:0-1]", "[FACT:src/latin1.rs:0-1]"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(adjust(in), out) << in;
}

TEST_F(BookStore, MarkersAreFittedOnlyWhenTheBookNamesItsProject) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "// " + std::to_string(i) + "\n";
  fs::create_directories(project() / "src");
  write_file_atomic(project() / "src/a.rs", text);
  fs::path book = make_book();
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "See [FACT:src/a.rs:0-25]").ok);
  EXPECT_EQ(test::slurp(book / "chapters/01-intro.md"), "See [FACT:src/a.rs:1-20]");

  Json meta = read_json_file(book / "meta.json");
  meta.erase("sourcePath");
  write_file_atomic(book / "meta.json", meta.dump());
  ASSERT_TRUE(save(book, "c1", 1, "Intro", "See [FACT:src/a.rs:0-25]").ok);
  EXPECT_EQ(test::slurp(book / "chapters/01-intro.md"), "See [FACT:src/a.rs:0-25]");
}

}  // namespace
}  // namespace qv
