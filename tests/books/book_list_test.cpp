// The book shelf: listing summaries from meta.json files and deleting books.
#include "services/books/book_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "common/app_error.h"
#include "common/json.h"
#include "lib/host.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the shelf code at three depths: pure functions that turn parsed meta into summaries and
// sort them, listing and deletion against a real folder tree, and the two commands sent through a
// Host. The tests that touch files build their own temporary tree, laid out as
// books/group/book/meta.json, so they share no state. Listing drops what it cannot read and
// reports most of it on stderr, while deletion throws an AppError; the helpers here turn both
// outcomes into strings, so the tests can compare exact text.
std::string listing_text(const fs::path& root) {
  return book_summaries_to_json(list_books_in(root)).dump();
}

// An empty result means the deletion went through, so a table row expecting an error also fails
// when nothing was refused. Exceptions other than AppError escape and fail the test.
std::string delete_error(const fs::path& root, const std::string& path) {
  try {
    delete_book_in(root, path);
  } catch (const AppError& e) {
    return e.text();
  }
  return "";
}

TEST(BookSummary, ValuesOfTheWrongTypeCountAsAbsent) {
  struct Case {
    const char* meta;
    const char* expected;  // version, status, chapterCount, completedChapterCount, title
  };
  // Each field falls back on its own: 2.5, -1 and "3" give the defaults without spoiling their
  // neighbours. An empty title is still a string and is kept, while null becomes Untitled.
  // 4294967298 is 2^32 + 2 and comes out as version 2, so a large version wraps to 32 bits;
  // 4294967295 still fits and is unchanged.
  const Case cases[] = {
      {"[]", "1 draft 0 0 Untitled"},
      {"null", "1 draft 0 0 Untitled"},
      {R"({"version":2.5,"chapterCount":-1,"completedChapterCount":"3","title":""})",
       "1 draft 0 0 "},
      {R"({"version":"2","status":7,"title":null})", "1 draft 0 0 Untitled"},
      {R"({"version":4294967298,"status":"completed","chapterCount":5,)"
       R"("completedChapterCount":4294967295,"title":"T"})",
       "2 completed 5 4294967295 T"},
  };
  for (const Case& c : cases) {
    BookSummary s = book_summary_from_meta(Json::parse(c.meta), "/b");
    // Single spaces join the fields, so an empty title shows up as a trailing space in the
    // expected text.
    std::string got = std::to_string(s.version) + " " + s.status + " " +
                      std::to_string(s.chapter_count) + " " +
                      std::to_string(s.completed_chapter_count) + " " + s.title;
    EXPECT_EQ(got, c.expected) << c.meta;
    // The path comes from the argument, not from the meta, so it is set even when the meta is an
    // array or null.
    EXPECT_EQ(s.book_path, "/b");
  }
}

TEST(BookSummary, SortsNewestFirstStableWithUndatedLast) {
  std::vector<BookSummary> books(5);
  // Newest first gives 2, then 4, because "...Z0" compares greater than its own prefix "...Z".
  // Entries 1 and 3 are equal and keep their input order, and the empty time of 0 goes last:
  // "24130".
  const char* times[] = {"", "2026-03-08T00:00:00Z", "2026-03-09T00:00:00Z", "2026-03-08T00:00:00Z",
                         "2026-03-08T00:00:00Z0"};
  for (size_t i = 0; i < books.size(); ++i) {
    books[i].id = std::to_string(i);
    books[i].updated_at = times[i];
  }
  sort_book_summaries(books);
  std::string order;
  for (const auto& b : books) order += b.id;
  EXPECT_EQ(order, "24130");
}

TEST(BookList, ReadsTwoLevelsAndSkipsWhatIsNotABook) {
  test::TempDir dir;
  const fs::path root = dir / "books";
  EXPECT_EQ(listing_text(root), "[]");  // no books folder yet

  // A UTF-8 byte order mark, blank lines around the object and an unknown key must not stop a book
  // from being listed.
  dir.write("books/g1/a/meta.json",
            "\xEF\xBB\xBF\n\n {\"id\":\"a\",\"title\":\"A\",\"updatedAt\":\"2026-01-01\","
            "\"topic\":\"Auth\",\"bookType\":\"topic\",\"extra\":[1]}\n\n");
  dir.write("books/g1/b/meta.json", "{\"id\":\"b\",\"updatedAt\":\"2026-02-01\"}");
  // Whitespace alone counts as empty and gets its own message, apart from the parse failure of the
  // next file.
  dir.write("books/g1/blank/meta.json", " \n\t ");
  dir.write("books/g1/broken/meta.json", "{\"id\":");
  // The byte E9 followed by a quote is not valid UTF-8, so this file fails while being read,
  // before any JSON parsing.
  dir.write("books/g1/latin1/meta.json", "{\"title\":\"\xE9\"}");
  dir.write("books/g1/no-meta/outline.json", "{}");
  dir.write("books/g1/file.txt", "x");
  dir.write("books/stray.json", "{}");
  fs::create_directories(root / "g2" / "dir" / "meta.json");   // meta.json is a folder
  // If the link were followed, a and b would be listed a second time and the size check below
  // would see four books.
  fs::create_directory_symlink(root / "g1", root / "linked");  // links to folders are not groups

  // Skipped books are reported only on stderr and never in the returned list, so the capture wraps
  // just this call.
  testing::internal::CaptureStderr();
  std::vector<BookSummary> books = list_books_in(root);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].id, "b");
  EXPECT_EQ(books[1].id, "a");
  EXPECT_EQ(books[1].book_path, (root / "g1" / "a").string());
  // The newline in the searched text pins the end of the message. The parse message is matched
  // only up to its colon, leaving the parser's own wording free to change.
  EXPECT_NE(
      err.find("Skipping empty meta.json at " + (root / "g1/blank/meta.json").string() + "\n"),
      std::string::npos)
      << err;
  EXPECT_NE(
      err.find("Failed to parse meta.json at " + (root / "g1/broken/meta.json").string() + ": "),
      std::string::npos)
      << err;
  // Bad encoding and a folder in place of the file are both reported as IO errors.
  for (const char* unreadable : {"g1/latin1/meta.json", "g2/dir/meta.json"}) {
    EXPECT_NE(err.find("Failed to read " + (root / unreadable).string() + ": IO error: "),
              std::string::npos)
        << err;
  }

  // The reply keeps the summary's key order, nulls included.
  EXPECT_EQ(book_summaries_to_json({books[0]}).dump(),
            R"([{"id":"b","title":"Untitled","projectName":"","sourcePath":"","sourceHash":"",)"
            R"("version":1,"status":"draft","chapterCount":0,"completedChapterCount":0,)"
            R"("updatedAt":"2026-02-01","bookPath":")" +
                (root / "g1" / "b").string() + R"(","topic":null,"bookType":null}])");
  EXPECT_EQ(books[1].topic, "Auth");
  EXPECT_EQ(books[1].book_type, "topic");
}

TEST(BookList, EqualTimesKeepTheListingOrder) {
  test::TempDir dir;
  for (const char* id : {"p", "q", "r"}) {
    dir.write(std::string("books/g/") + id + "/meta.json",
              std::string("{\"id\":\"") + id + "\",\"updatedAt\":\"2026\"}");
  }
  std::vector<std::string> listed;
  // Directory order is unspecified, so the expected order is read from the same folder instead of
  // assuming p, q, r. With three equal times, a sort that is not stable could break the match.
  for (const auto& e : fs::directory_iterator(dir / "books/g")) {
    listed.push_back(e.path().filename());
  }
  std::vector<std::string> got;
  for (const auto& b : list_books_in(dir / "books")) got.push_back(b.id);
  EXPECT_EQ(got, listed);
}

TEST(BookDelete, RemovesTheBookAndAnEmptyGroupOnly) {
  test::TempDir dir;
  const fs::path root = dir / "books";
  dir.write("books/g1/a/meta.json", "{}");
  dir.write("books/g1/a/chapters/01-x.md", "x");
  dir.write("books/g1/b/meta.json", "{}");
  dir.write("books/g2/c/meta.json", "{}");
  dir.write("outside/keep.txt", "keep");
  // Deleting the book must remove these two links themselves and leave the file and folder they
  // point to.
  fs::create_symlink(dir / "outside/keep.txt", root / "g2/c/link");
  fs::create_directory_symlink(dir / "outside", root / "g2/c/dirlink");

  // Book b still lives in g1, so the group folder has to survive.
  delete_book_in(root, (root / "g1/a").string());
  EXPECT_FALSE(fs::exists(root / "g1/a"));
  EXPECT_TRUE(fs::exists(root / "g1/b/meta.json"));

  // A trailing slash is accepted. c was the last book of g2, so the group folder goes with it.
  delete_book_in(root, (root / "g2/c").string() + "/");
  EXPECT_FALSE(fs::exists(root / "g2"));
  EXPECT_EQ(test::slurp(dir / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(root));
}

TEST(BookDelete, RefusesWhatIsNotABookInsideTheBooksFolder) {
  test::TempDir dir;
  const fs::path root = dir / "books";
  dir.write("books/g/nometa/outline.json", "{}");
  dir.write("books/g/metadir/meta.json/x", "");
  dir.write("books/meta.json", "{}");
  dir.write("books/g/meta.json", "{}");
  dir.write("books/g/b/deep/meta.json", "{}");
  // "books2" begins with the same characters as the books folder, so comparing paths as plain
  // strings would wrongly let this one in.
  dir.write("books2/g/b/meta.json", "{}");
  dir.write("elsewhere/b/meta.json", "{}");
  // The link sits at the right depth, but its target lies elsewhere; the resolved location
  // decides, hence the "outside" error below.
  fs::create_directory_symlink(dir / "elsewhere/b", root / "g/link");

  const std::string outside = "Book path is outside the application books directory";
  struct Case {
    std::string path;
    std::string error;
  };
  // A path exactly two levels below the root gets the "missing meta.json" error, even if it does
  // not exist or its meta.json is a folder. Everything else is "outside", including the root, a
  // group and a book one level too deep, although each of those holds a meta.json.
  const Case cases[] = {
      {(root / "g/nometa").string(),
       "Not a book directory (missing meta.json): " + (root / "g/nometa").string()},
      {(root / "g/metadir").string(),
       "Not a book directory (missing meta.json): " + (root / "g/metadir").string()},
      {(root / "g/missing").string(),
       "Not a book directory (missing meta.json): " + (root / "g/missing").string()},
      {(dir / "books2/g/b").string(), outside},
      {(root / "g/link").string(), outside},
      {(root / "g/../../elsewhere/b").string(), outside},
      {root.string(), outside},
      {(root / "g").string(), outside},
      {(root / "g/b/deep").string(), outside},
  };
  for (const Case& c : cases) EXPECT_EQ(delete_error(root, c.path), c.error) << c.path;
  EXPECT_TRUE(fs::exists(dir / "books2/g/b/meta.json"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/b/meta.json"));
  EXPECT_TRUE(fs::exists(root / "g/b/deep/meta.json"));
}

TEST(BookDelete, ReachesTheBooksFolderThroughALinkedDataDirectory) {
  // The books folder itself may be reached through a link; its real location
  // is what book paths are compared with.
  test::TempDir dir;
  dir.write("real/books/g/b/meta.json", "{}");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  // The root is spelled through the alias and the book through the real folder, so the two only
  // match once the root is resolved.
  delete_book_in(dir / "alias/books", (dir / "real/books/g/b").string());
  EXPECT_FALSE(fs::exists(dir / "real/books/g"));
}

TEST(BookDelete, NeverFollowsAGroupFolderSwappedForALink) {
  // A helper thread keeps swapping the group folder for a link to an outside
  // folder that holds a look-alike book, while books are deleted. Whatever the
  // timing, nothing outside the books folder may go.
  test::TempDir dir;
  const fs::path root = dir / "books";
  const fs::path outside = dir / "outside";
  dir.write("outside/b/meta.json", "{}");
  dir.write("outside/b/chapters/01-x.md", "victim");
  fs::create_directories(root);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      // Losing a race is normal here. The error_code overloads keep such failures from throwing,
      // since an exception leaving the thread would end the whole process.
      std::error_code ec;
      fs::rename(root / "g", root / "g.real", ec);
      // The group is missing whenever the main thread has just deleted it, so the swap is tried
      // again.
      if (ec) continue;
      fs::create_directory_symlink(outside, root / "g", ec);
      std::this_thread::yield();
      // This removes the link only, not the outside folder, and frees the name for the real group
      // to return.
      fs::remove(root / "g", ec);
      fs::rename(root / "g.real", root / "g", ec);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 1500ms;
  int deleted = 0, refused = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The link can still appear after this check. The writes then land in outside/b, whose folders
    // already exist and whose meta.json already holds the same text, so the checks below still
    // hold.
    if (!fs::exists(root / "g.real", ec)) {
      fs::create_directories(root / "g/b/chapters", ec);
      std::ofstream(root / "g/b/meta.json") << "{}";
    }
    try {
      delete_book_in(root, (root / "g/b").string());
      ++deleted;
    } catch (const AppError&) {
      // A refusal is as good an outcome as a deletion; only damage to the outside folder counts as
      // failure.
      ++refused;
    }
    ASSERT_EQ(test::slurp(outside / "b/chapters/01-x.md"), "victim");
    ASSERT_TRUE(fs::exists(outside / "b/meta.json"));
  }
  stop = true;
  // The thread uses dir and the paths by reference, so it must finish before they are destroyed.
  // The flag is set first, or this would wait forever.
  swapper.join();
  EXPECT_GT(deleted + refused, 0);
}

using Reply = test::CommandResult;

Reply call(Host& host, const std::string& name, const Json& args = Json::object()) {
  return test::call_command(host.dispatcher(), name, args);
}

TEST(BooksCommands, ListAndDeleteThroughTheHost) {
  // Declared before the Host so that it is in place during the Host's construction and outlives
  // it.
  test::IsolatedHome home;
  Host host;
  Reply empty = call(host, "list_books_command");
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_EQ(empty.value, Json::array());
  const fs::path books = books_dir();
  EXPECT_TRUE(fs::is_directory(books));  // created on demand

  fs::create_directories(books / "g/b");
  write_json_pretty(books / "g/b/meta.json",
                    {{"id", "b"}, {"title", "Book"}, {"updatedAt", "2026-03-08T00:00:00Z"}});
  Reply listed = call(host, "list_books_command");
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["bookPath"], (books / "g/b").string());

  // A number where a string is expected is refused with a text naming the argument, and the book
  // is still there for the next call.
  Reply bad = call(host, "delete_book_command", {{"bookPath", 3}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("invalid args `bookPath`"), std::string::npos)
      << bad.value;
  Reply gone = call(host, "delete_book_command", {{"bookPath", (books / "g/b").string()}});
  ASSERT_TRUE(gone.ok) << gone.value;
  EXPECT_EQ(gone.value, nullptr);
  EXPECT_FALSE(fs::exists(books / "g"));
}

}  // namespace
}  // namespace qv
