/*
 * Checks where the application keeps its data and what happens when that place is changed. The
 * default folder may hold a small text file naming another folder; reading the setting follows
 * that file, changing it rewrites the file, and resetting removes it. The file stays in the
 * default folder wherever the data goes. A change with migration copies books and projects first
 * and records the new folder only after the copy worked, so a refused or failed change leaves the
 * old setting in force.
 */
#include "services/storage/data_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/app_error.h"
#include "services/storage/data_dir_admin.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::slurp;
using test::TempDir;

// Every test gets its own home and a second folder for targets, so settings written by one test
// cannot reach another.
class DataDir : public ::testing::Test {
 protected:
  // Builds the expected path by hand instead of asking the code under test.
  fs::path def() const { return home_.data_home() / "Quorvelant"; }
  void write_override(const std::string& text) {
    // Opening a file for writing does not create its folder, and a test may write the override
    // before anything else has made it.
    fs::create_directories(def());
    // Binary mode keeps the bytes exact, which the cases with odd encodings need. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before the
    // setting is read.
    std::ofstream(def() / "data_dir_override.txt", std::ios::binary) << text;
  }
  static std::string error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const AppError& e) {
      return e.text();
    }
    return "(no error)";
  }

  IsolatedHome home_;
  TempDir elsewhere_;
};

TEST_F(DataDir, DefaultFolderAndItsInfo) {
  EXPECT_EQ(default_data_dir(), def());
  EXPECT_EQ(data_dir(), def());
  DataDirInfo info = data_dir_info();
  EXPECT_EQ(info.current_data_dir, def().string());
  EXPECT_EQ(info.default_data_dir, def().string());
  EXPECT_FALSE(info.is_custom);
  EXPECT_EQ(info.books_dir, (def() / "books").string());
  EXPECT_EQ(info.exports_dir, (def() / "exports").string());
  EXPECT_EQ(info.projects_dir, (def() / "projects").string());
  // The test itself creates none of these; they appear as a result of the calls above.
  for (const char* sub : {"books", "exports", "projects"}) {
    EXPECT_TRUE(fs::is_directory(def() / sub)) << sub;
  }
  // The ordered JSON type keeps keys in insertion order, so the list below checks their order as
  // well as their names.
  nlohmann::ordered_json j = data_dir_info_to_json(info);
  EXPECT_EQ(j["currentBooksCount"], 0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"currentDataDir", "isCustom", "defaultDataDir",
                                            "booksDir", "exportsDir", "projectsDir",
                                            "existingBooksCountInDefault", "currentBooksCount"}));

  // Neither the group nor the book folder exists yet, so the missing parents have to be created
  // too.
  fs::path book = books_dir() / "group" / "book";
  ensure_book_subdirs(book);
  ensure_book_subdirs(book);  // existing folders are fine
  for (const char* sub : {"chapters", "assets", "exports", "notes"}) {
    EXPECT_TRUE(fs::is_directory(book / sub)) << sub;
  }
}

TEST_F(DataDir, OverrideFileRules) {
  const std::string chosen = (elsewhere_.path() / "chosen").string();
  struct Case {
    std::string text;
    bool used;
  };
  // Surrounding white space is trimmed. An override that is empty, relative or badly encoded is
  // passed over in silence and the default is used, unlike an absolute path that cannot be
  // created, which is an error.
  const Case cases[] = {
      {" \t" + chosen + "\r\n", true},  {"", false}, {"   \n", false}, {"relative/name", false},
      {"\xEF\xBB\xBF" + chosen, false},  // a byte-order mark is not trimmed away
      {"\xff" + chosen, false},          // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_override(c.text);
    EXPECT_EQ(data_dir(), c.used ? fs::path(chosen) : def());
    EXPECT_EQ(data_dir_info().is_custom, c.used);
    if (c.used) {
      EXPECT_TRUE(fs::is_directory(fs::path(chosen) / "books"));
    }
    // Clears the folder so that a later case cannot pass on what an earlier one left behind.
    fs::remove_all(chosen);
  }
}

TEST_F(DataDir, OverrideThatCannotBeCreatedIsReported) {
  // A plain file in the middle of the path makes creating the folder fail whatever rights the user
  // has.
  elsewhere_.write("plain-file", "x");
  const fs::path impossible = elsewhere_.path() / "plain-file" / "data";
  write_override(impossible.string());
  // Error 20 is ENOTDIR. Falling back to the default here would hide the user's books without a
  // word, so the failure must surface.
  EXPECT_EQ(error_of([] { data_dir(); }), "IO error: Not a directory (os error 20)");
  EXPECT_EQ(error_of([] { data_dir_info(); }), "IO error: Not a directory (os error 20)");
  // A move with migration goes on from that state: the unreachable folder
  // holds nothing to copy.
  const fs::path next = elsewhere_.path() / "next";
  // The change has to work although the current folder cannot be opened, or the user could not
  // leave this state.
  DataDirInfo moved = set_data_directory(next.string(), true);
  EXPECT_EQ(moved.current_data_dir, next.string());
  EXPECT_EQ(moved.current_books_count, 0u);
  // The move above replaced the override, so the broken one is put back for the reset.
  write_override(impossible.string());
  // Resetting still works from that state.
  DataDirInfo info = reset_data_directory();
  EXPECT_FALSE(info.is_custom);
  EXPECT_EQ(info.current_data_dir, def().string());
  EXPECT_FALSE(fs::exists(def() / "data_dir_override.txt"));
}

TEST_F(DataDir, CountsBooksTwoLevelsDown) {
  // A book is a folder exactly two levels down, as in books/group/book, that contains something
  // named meta.json.
  const fs::path books = elsewhere_.path() / "books";
  elsewhere_.write("books/g1/b1/meta.json", "{}");
  elsewhere_.write("books/g1/b2/meta.json", "{}");
  elsewhere_.write("books/g1/no-meta/outline.json", "{}");
  elsewhere_.write("books/g1/loose-file", "x");
  elsewhere_.write("books/g2/meta.json", "{}");          // a meta.json in a group is not a book
  elsewhere_.write("books/g3/b/meta.json/inside", "x");  // any kind of object counts
  elsewhere_.write("outside/b/meta.json", "{}");
  // The linked group contains a proper book, so following the link would give a count of 4.
  fs::create_directory_symlink(elsewhere_.path() / "outside", books / "linked-group");
  // The three are b1 and b2 in g1, and b in g3.
  EXPECT_EQ(count_books(books), 3u);
  EXPECT_EQ(count_books(elsewhere_.path() / "missing"), 0u);
}

TEST_F(DataDir, ChangeValidatesBeforeTouchingAnything) {
  // White space is trimmed before the test for emptiness, so this is reported as an empty path and
  // not as a relative one.
  EXPECT_EQ(error_of([] { set_data_directory(" \n\t", true); }), "数据目录路径不能为空。");
  EXPECT_EQ(error_of([] { set_data_directory("some/relative", true); }),
            "数据目录必须是有效的绝对路径。");
  // A NUL would cut the folder made short of the path reported.
  const std::string with_nul = (elsewhere_.path() / "cut").string() + std::string(1, '\0') + "x";
  EXPECT_EQ(error_of([&] { set_data_directory(with_nul, true); }),
            "数据目录必须是有效的绝对路径。");
  // None of the rejected calls may leave a folder behind: not the shortened path, not the default
  // folder and not the relative path, which would appear in the working directory.
  EXPECT_FALSE(fs::exists(elsewhere_.path() / "cut"));
  EXPECT_FALSE(fs::exists(def()));
  EXPECT_FALSE(fs::exists("some"));
}

TEST_F(DataDir, MigrationCopiesBooksAndProjects) {
  // A current folder with two books, a project map, a link and an export.
  const std::string meta = R"({"id":"b1"})";
  const fs::path books = books_dir();
  // The write helper works inside its own temporary folder, so the books are laid out here and
  // then copied into the real books folder.
  TempDir fixture;
  fixture.write("g/b1/meta.json", meta);
  fixture.write("g/b1/chapters/01.md", "# one");
  fixture.write("g/b2/meta.json", "{}");
  fs::copy(fixture.path(), books, fs::copy_options::recursive);
  // A relative link is resolved from its own folder, so it works in the new place only if it is
  // copied as a link with the same text.
  fs::create_symlink("chapters/01.md", books / "g" / "b1" / "latest.md");
  elsewhere_.write("unrelated.txt", "u");
  // This link leads out of the data folder; it too must arrive as a link and not as a copy of the
  // file behind it.
  fs::create_symlink(elsewhere_.path() / "unrelated.txt", books / "g" / "b2" / "abs-link");
  fs::create_directories(def() / "projects" / "abc");
  std::ofstream(def() / "projects" / "abc" / "project-map.json") << "{}";
  // Exports are not part of a migration, and this file is there to prove it.
  fs::create_directories(def() / "exports");
  std::ofstream(def() / "exports" / "book.epub") << "e";

  // The target already holds an older copy of b1 and a file of its own.
  const fs::path target = elsewhere_.path() / "new data";
  // The older copy must be overwritten, while the file that exists only at the target must
  // survive: the copy merges and does not replace whole folders.
  elsewhere_.write("new data/books/g/b1/meta.json", "old");
  elsewhere_.write("new data/books/g/b1/mine.txt", "keep");

  DataDirInfo info = set_data_directory("  " + target.string() + "/ \n", true);
  EXPECT_TRUE(info.is_custom);
  EXPECT_EQ(info.current_books_count, 2u);
  // Still 2, because a migration copies and leaves the default folder as it was.
  EXPECT_EQ(info.existing_books_count_in_default, 2u);
  // White space around the path is gone but the slash at its end is stored as typed.
  EXPECT_EQ(slurp(def() / "data_dir_override.txt"), target.string() + "/");
  EXPECT_EQ(slurp(target / "books/g/b1/meta.json"), meta);
  EXPECT_EQ(slurp(target / "books/g/b1/mine.txt"), "keep");
  EXPECT_EQ(slurp(target / "books/g/b1/chapters/01.md"), "# one");
  EXPECT_TRUE(fs::is_symlink(target / "books/g/b1/latest.md"));
  EXPECT_EQ(fs::read_symlink(target / "books/g/b1/latest.md"), "chapters/01.md");
  EXPECT_TRUE(fs::is_symlink(target / "books/g/b2/abs-link"));
  EXPECT_TRUE(fs::exists(target / "projects/abc/project-map.json"));
  EXPECT_FALSE(fs::exists(target / "exports/book.epub"));
  EXPECT_TRUE(fs::exists(books / "g/b1/meta.json"));  // nothing removed from the source

  // Choosing the current folder again copies nothing and rewrites the override.
  std::ofstream(target / "books/g/b1/mine.txt") << "changed";
  // The stored path ends in a slash and this one does not, so the folder must be recognised as the
  // same despite the different spelling.
  info = set_data_directory(target.string(), true);
  EXPECT_EQ(slurp(def() / "data_dir_override.txt"), target.string());
  EXPECT_EQ(slurp(target / "books/g/b1/mine.txt"), "changed");

  // Resetting copies nothing back.
  info = reset_data_directory();
  EXPECT_FALSE(info.is_custom);
  EXPECT_EQ(info.current_data_dir, def().string());
  // These are the default folder's own two books, which were never removed.
  EXPECT_EQ(info.current_books_count, 2u);
  EXPECT_EQ(reset_data_directory().current_data_dir, def().string());  // again: no file
}

TEST_F(DataDir, MigrationNeverWritesThroughALinkAtTheDestination) {
  // Links to an outside folder stand at the target where the copy puts its
  // folders: they are replaced, and the outside stays as it was.
  const fs::path books = books_dir();
  // With the links at the target followed, this book would land in outside/b1 and the project in
  // outside/p.
  fs::create_directories(books / "g" / "b1");
  std::ofstream(books / "g" / "b1" / "meta.json") << "{\"id\":\"b1\"}";
  fs::create_directories(def() / "projects" / "p");
  std::ofstream(def() / "projects" / "p" / "map.json") << "{}";
  elsewhere_.write("outside/meta.json", "outside");
  elsewhere_.write("outside/map.json", "outside map");
  const fs::path target = elsewhere_.path() / "new";
  fs::create_directories(target / "books");
  // One link stands for a group inside books, the next for the whole projects folder, so both
  // depths of the copy are covered.
  fs::create_directory_symlink(elsewhere_.path() / "outside", target / "books" / "g");
  fs::create_directory_symlink(elsewhere_.path() / "outside", target / "projects");

  set_data_directory(target.string(), true);
  EXPECT_EQ(slurp(elsewhere_.path() / "outside/meta.json"), "outside");
  EXPECT_EQ(slurp(elsewhere_.path() / "outside/map.json"), "outside map");
  // The sharpest check: writing through the link at books/g would have created this folder.
  EXPECT_FALSE(fs::exists(elsewhere_.path() / "outside/b1"));
  // The links have become real folders, which hold the copies checked below.
  EXPECT_FALSE(fs::is_symlink(target / "books" / "g"));
  EXPECT_FALSE(fs::is_symlink(target / "projects"));
  EXPECT_EQ(slurp(target / "books/g/b1/meta.json"), "{\"id\":\"b1\"}");
  EXPECT_EQ(slurp(target / "projects/p/map.json"), "{}");
}

TEST_F(DataDir, WithoutMigrationNothingIsCopied) {
  elsewhere_.write("x", "");
  fs::create_directories(books_dir() / "g" / "b");
  std::ofstream(books_dir() / "g" / "b" / "meta.json") << "{}";
  DataDirInfo info = set_data_directory((elsewhere_.path() / "d").string(), false);
  // The new folder starts empty while the book is still counted in the default one, so a caller
  // can tell that data was left behind.
  EXPECT_EQ(info.current_books_count, 0u);
  EXPECT_EQ(info.existing_books_count_in_default, 1u);
  for (const char* sub : {"books", "exports", "projects"}) {
    EXPECT_TRUE(fs::is_directory(elsewhere_.path() / "d" / sub)) << sub;
  }
}

TEST_F(DataDir, NestedMigrationIsRefused) {
  fs::create_directories(books_dir() / "g" / "b");
  std::ofstream(books_dir() / "g" / "b" / "meta.json") << "{}";
  fs::create_directories(def() / "projects" / "p");

  // Both targets lie inside a folder that is to be copied, where the copy would meet its own
  // output as further input.
  const fs::path inside_books = def() / "books" / "g" / "moved";
  const fs::path inside_projects = def() / "projects" / "moved";
  for (const fs::path& target : {inside_books, inside_projects}) {
    SCOPED_TRACE(target);
    // Only the fragment meaning "must not be located in" is looked for, so the rest of the message
    // may vary.
    EXPECT_NE(error_of([&] { set_data_directory(target.string(), true); }).find("不能位于"),
              std::string::npos);
    // The refusal comes before any folder is created or the setting is touched.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(def() / "data_dir_override.txt"));
  }

  // The current folder inside the new folder's "books": also refused.
  const fs::path outer = elsewhere_.path() / "outer";
  const fs::path current = outer / "books" / "g" / "cur";
  // Without migration this nested place is accepted, which lets the test set up the situation.
  set_data_directory(current.string(), false);
  fs::create_directories(current / "books" / "g2" / "b");
  std::ofstream(current / "books" / "g2" / "b" / "meta.json") << "{}";
  // Here the source lies inside the destination: books would be copied from
  // outer/books/g/cur/books into outer/books.
  EXPECT_NE(error_of([&] { set_data_directory(outer.string(), true); }).find("不能位于"),
            std::string::npos);
  EXPECT_EQ(data_dir(), current);

  // A parent of the current folder is fine.
  DataDirInfo info = set_data_directory(elsewhere_.path().string(), true);
  // The target's books folder is a sibling of "outer" and does not contain the current folder, so
  // the copy goes ahead and brings over the one book, g2/b.
  EXPECT_EQ(info.current_books_count, 1u);
}

TEST_F(DataDir, AFailedCopyFailsTheChange) {
  fs::create_directories(books_dir() / "g" / "b");
  std::ofstream(books_dir() / "g" / "b" / "meta.json") << "{}";
  // The target holds a folder where the source has a file.
  const fs::path target = elsewhere_.path() / "t";
  // A file cannot replace a folder of the same name, so the copy is bound to fail partway.
  fs::create_directories(target / "books" / "g" / "b" / "meta.json");
  std::string err = error_of([&] { set_data_directory(target.string(), true); });
  // Error 21 is EISDIR. Only the start is compared; the text after the colon is left open.
  EXPECT_EQ(err.rfind("IO error: Is a directory (os error 21): ", 0), 0u) << err;
  // The override is written after the copy, so a failure leaves none behind and the next line
  // still finds the default folder.
  EXPECT_FALSE(fs::exists(def() / "data_dir_override.txt"));
  EXPECT_EQ(data_dir(), def());
}

}  // namespace
}  // namespace qv
