// What every reader of a book shares: the book-path rule, chapter file names
// and the loading of chapter files.
#include "services/books/book_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/app_error.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Gives the text of the AppError that f throws, or "" when f returns normally. Comparing with a
// non-empty text therefore also proves that f threw. Exceptions of other types pass through and
// fail the test.
std::string error_of(auto&& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.text();
  }
  return "";
}

// Runs of white space, underscores and hyphens become one hyphen, other characters outside ASCII
// letters and digits vanish, and hyphens at the ends are trimmed. The cut to 40 characters comes
// last: three groups of ten with their hyphens take 33, leaving seven letters, or six and a
// hyphen, which is why the last case ends in "-". A title with nothing usable gives an empty slug.
TEST(BookFiles, SlugifyKeepsAsciiLettersDigitsAndSingleHyphens) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hello, World!", "hello-world"},
      {"Event_Loop -- Core", "event-loop-core"},
      {"事件循环", ""},
      {"  -_ Lead and trail _- ", "lead-and-trail"},
      {"a\u3000b\u00a0c\td", "a-b-c-d"},    // Unicode white space
      {"Ünïcödé Straße 2", "ncd-strae-2"},  // accented letters are dropped
      {"第3章：Event Loop", "3event-loop"},
      {"abcdefghij abcdefghij abcdefghij abcdefgh xyz", "abcdefghij-abcdefghij-abcdefghij-abcdefg"},
      {"abcdefghij abcdefghij abcdefghij abcdefg xyz", "abcdefghij-abcdefghij-abcdefghij-abcdefg"},
      {"abcdefghij abcdefghij abcdefghij abcdef  xyz", "abcdefghij-abcdefghij-abcdefghij-abcdef-"},
  };
  for (const auto& [title, slug] : cases) EXPECT_EQ(slugify(title), slug) << title;
}

// The order is padded to at least two digits and never cut, and an empty slug still leaves the
// hyphen, as in "03-.md". Parsing takes the text before the first hyphen, allows one leading plus
// and needs a value that fits 32 bits: 4294967295 passes, one more does not. "-3-x.md" has nothing
// before its first hyphen, so a negative order can't arise.
TEST(BookFiles, ChapterFileNamesAndTheirOrders) {
  EXPECT_EQ(chapter_file_name(7, "Intro"), "07-intro.md");
  EXPECT_EQ(chapter_file_name(123, "A B"), "123-a-b.md");
  EXPECT_EQ(chapter_file_name(3, "概览"), "03-.md");

  const std::pair<const char*, std::optional<uint32_t>> orders[] = {
      {"03-x.md", 3},
      {"+3-x.md", 3},
      {"007-.md", 7},
      {"12.md", std::nullopt},
      {"notes.md", std::nullopt},
      {"-x.md", std::nullopt},
      {"+-x.md", std::nullopt},
      {"-3-x.md", std::nullopt},
      {"4294967295-x.md", 4294967295u},
      {"4294967296-x.md", std::nullopt},
      {"3a-x.md", std::nullopt},
      {"99999999999999999999-x.md", std::nullopt},
  };
  for (const auto& [name, order] : orders) EXPECT_EQ(parse_chapter_order(name), order) << name;
}

TEST(BookFiles, LoadsChapterFilesInOrderWithOutlineTitles) {
  test::TempDir dir;
  const fs::path book = dir / "book";
  // Id and title are looked up separately, and the first entry that has one wins: order 3 takes
  // "ch-3" from the first entry, "Three" from the second and nothing from the third. The
  // fractional 4.0 doesn't count as order 4, so 04-four.md falls back to its stem.
  dir.write("book/outline.json", R"({"chapters":[
      {"order":3,"id":"ch-3"},
      {"order":3,"title":"Three"},
      {"order":3,"id":"later","title":"Later"},
      {"order":4.0,"id":"float","title":"Float"},
      {"order":-1,"id":"neg","title":"Neg"},
      "not an object",
      {"order":99,"id":"ch-99","title":"Ninety-nine"}]})");
  // Sorting must use the number, since as text "100-" would come before "99-". The heading in the
  // file has no say in the title, which stays "100-last".
  dir.write("book/chapters/100-last.md", "# Hundred\nhundred\n");
  dir.write("book/chapters/99-b.md", "\n  ninety-nine  \n");
  dir.write("book/chapters/03-intro.md", "intro");
  dir.write("book/chapters/03-overview.md", "overview");
  dir.write("book/chapters/04-four.md", "four");
  // The bad byte becomes U+FFFD in id, title and file name, yet the content is still read, so the
  // file has to be opened by its real name and not by the repaired one.
  dir.write("book/chapters/08-caf\xE9.md", "eight");  // a name that is not UTF-8
  dir.write("book/chapters/notes.md", "note");
  dir.write("book/chapters/x.md.md", "double");
  // Holds only white space, the ideographic space included, and is missing from the expected list:
  // blank chapters are left out.
  dir.write("book/chapters/blank.md", " \n\t\u3000\n");
  dir.write("book/chapters/UPPER.MD", "skipped");
  dir.write("book/chapters/05-text.txt", "skipped");
  // Writing the inner file makes a folder whose name looks like a chapter's; only regular files
  // count.
  dir.write("book/chapters/06-dir.md/inner.md", "skipped");
  dir.write("target.md", "linked");
  // The target is readable Markdown, so the entry can be missing from the result only because it
  // is a link.
  fs::create_symlink(dir / "target.md", book / "chapters/07-link.md");

  std::vector<BookChapterEntry> chapters = read_book_chapters(book);
  std::vector<std::string> got;
  for (const auto& c : chapters) {
    got.push_back(std::to_string(c.order) + "|" + c.id + "|" + c.title + "|" + c.file_name + "|" +
                  c.content);
  }
  // Files of one order keep the order of the folder listing.
  const std::map<std::string, std::string> same_order = {
      {"notes.md", "0|notes|notes|notes.md|note"},
      {"x.md.md", "0|x|x|x.md.md|double"},
      {"03-intro.md", "3|ch-3|Three|03-intro.md|intro"},
      {"03-overview.md", "3|ch-3|Three|03-overview.md|overview"},
  };
  // The order of a folder listing isn't specified, so the expected order is taken from a listing
  // made here. The first pass collects the files without a number (order 0), the second those of
  // order 3.
  std::vector<std::string> expected;
  for (const char* prefix : {"", "03-"}) {
    for (const auto& e : fs::directory_iterator(book / "chapters")) {
      auto it = same_order.find(e.path().filename());
      // rfind(prefix, 0) == 0 means "starts with". The empty prefix matches every name, so the
      // first pass must also turn away "03-" names or they would be listed twice.
      if (it != same_order.end() && it->first.rfind(prefix, 0) == 0 &&
          (*prefix || it->first.rfind("03-", 0) != 0)) {
        expected.push_back(it->second);
      }
    }
  }
  for (const char* rest :
       {"4|04-four|04-four|04-four.md|four", "8|08-caf\uFFFD|08-caf\uFFFD|08-caf\uFFFD.md|eight",
        "99|ch-99|Ninety-nine|99-b.md|\n  ninety-nine  \n",
        "100|100-last|100-last|100-last.md|# Hundred\nhundred\n"}) {
    expected.push_back(rest);
  }
  EXPECT_EQ(got, expected);

  // The content is passed apart from the entry. The reply is compared as text, which fixes the key
  // order and the escaping of line breaks.
  std::string reply;
  append_book_chapter_json(reply, chapters.back(), chapters.back().content);
  EXPECT_EQ(reply, R"({"id":"100-last","order":100,"title":"100-last","fileName":"100-last.md",)"
                   R"("content":"# Hundred\nhundred\n"})");

  // Without a readable outline every id and title is the file's stem.
  dir.write("book/outline.json", "{ broken");
  std::vector<std::string> ids;
  for (const auto& c : read_book_chapters(book)) {
    // Files of order 0 are left out because their place depends on the listing.
    if (c.order > 0) ids.push_back(c.id + "|" + c.title);
  }
  // Only the first two are sorted; sorting more would hide a wrong order among the rest.
  std::sort(ids.begin(), ids.begin() + 2);  // the two files of order 3 in listing order
  EXPECT_EQ(ids, (std::vector<std::string>{"03-intro|03-intro", "03-overview|03-overview",
                                           "04-four|04-four", "08-caf\uFFFD|08-caf\uFFFD",
                                           "99-b|99-b", "100-last|100-last"}));
}

// The outline a whole book's reply carries: the same text, names and count as
// the library's own reading of the file gives, however the file is written.
TEST(BookFiles, OutlineRecordIsTheLibrarysReadingOfTheFile) {
  const char* outlines[] = {
      // As the application writes it: keys in order, whole numbers.
      R"({"bookTitle": "B", "chapters": [{"id": "c1", "order": 1, "title": "One"},)"
      R"( {"id": "c2", "order": 2, "status": "pending", "title": "Two \"2\"\n\u00e9\/"},)"
      R"( {"id": "dup", "order": 1, "title": "Again"}, {"order": 3, "title": "No id"},)"
      R"( {"id": 4, "order": 4}, {"id": "neg", "order": -5}, {"id": "s", "order": "6"}, 7, [8],)"
      R"( {"id": "c9", "keyFiles": ["a", {"y": true, "z": null}], "order": 9}], "m": 18446744073709551615, "n": -1})",
      // Keys out of order or given twice (the last one stays), fractions and
      // numbers past 64 bits: read through the library.
      R"({"chapters": [{"title": "T", "order": 1, "id": "x"}], "a": 1})",
      R"({"chapters": [{"id": "first", "id": "last", "order": 1}]})",
      R"({"chapters": [{"id": "f", "order": 2.0}, {"id": "g", "order": 3}], "r": 0.5})",
      R"({"chapters": [], "big": 123456789012345678901234567890})",
      R"({"n": -0, "m": 1e2})",
      // Around the value, a byte-order mark and white space the reading drops.
      "\xEF\xBB\xBF \n"
      R"({"chapters": [{"id": "c1", "order": 1, "title": "One"}]})"
      "\n\t ",
      // Not an outline of chapters.
      R"({"chapters": {"order": 1}})",
      R"([{"chapters": []}])",
      R"("text")",
  };
  test::TempDir dir;
  for (const char* text : outlines) {
    const fs::path file = dir.write("outline.json", text);
    const OutlineRecord record = read_outline_record(file);
    const Json value = read_json_file(file);
    // Compares the record's text with the library's compact dump, so key order, number formats and
    // escapes must agree for every outline above.
    EXPECT_EQ(record.compact, value.dump()) << text;
    const OutlineChapterNames names(value);
    // Covers the orders the outlines use, 1 to 9, and one on each side that none of them has.
    for (uint64_t order = 0; order <= 10; ++order) {
      // A missing name is a null pointer. Giving it a text of its own keeps it apart from a name
      // that is present but empty.
      auto text_of = [](const std::string* s) { return s ? *s : "(none)"; };
      EXPECT_EQ(text_of(record.names.id(order)), text_of(names.id(order))) << text << order;
      EXPECT_EQ(text_of(record.names.title(order)), text_of(names.title(order))) << text << order;
    }
    // The count is the length of the array whatever its elements are, and 0 when "chapters" is
    // missing or isn't an array.
    const bool listed =
        value.is_object() && value.contains("chapters") && value["chapters"].is_array();
    EXPECT_EQ(record.planned, listed ? value["chapters"].size() : 0) << text;
  }
  // The names the first outline gives: the first of each order stays.
  const OutlineRecord first = read_outline_record(dir.write("outline.json", outlines[0]));
  EXPECT_EQ(*first.names.id(1), "c1");
  EXPECT_EQ(*first.names.title(1), "One");
  // An entry may give a title without an id; the id of order 3 then stays null.
  EXPECT_EQ(*first.names.title(3), "No id");
  EXPECT_EQ(first.names.id(3), nullptr);
  // The id of that entry is the number 4, and only strings are taken as names.
  EXPECT_EQ(first.names.id(4), nullptr);
  // The entry "neg" has order -5, which must not turn into 5.
  EXPECT_EQ(first.names.id(5), nullptr);
  // All ten elements count, among them the repeated order, the bare 7 and the [8] that give no
  // names.
  EXPECT_EQ(first.planned, 10u);

  // Faults are worded as the library's reading words them.
  for (const char* text : {"{\"chapters\": [}", "{\"a\": \"\\ud800\"}", "{} x", ""}) {
    const fs::path file = dir.write("outline.json", text);
    std::string expected = error_of([&] { read_json_file(file); });
    EXPECT_EQ(error_of([&] { read_outline_record(file); }), expected) << text;
  }
  std::string deep(200, '[');
  const fs::path file = dir.write("outline.json", "{\"a\":" + deep + std::string(200, ']') + "}");
  // Makes sure the nesting is refused at all. Otherwise the comparison below would also hold with
  // two empty strings.
  EXPECT_NE(error_of([&] { read_json_file(file); }), "");
  EXPECT_EQ(error_of([&] { read_outline_record(file); }), error_of([&] { read_json_file(file); }));

  std::string many = "{\"chapters\": [";
  // The bound is inclusive, so the loop writes kMaxOutlineChapters + 1 entries, one too many.
  // Empty objects are enough, since entries count towards the limit even without an order.
  for (size_t i = 0; i <= kMaxOutlineChapters; ++i) many += i ? ",{}" : "{}";
  dir.write("outline.json", many + "]}");
  EXPECT_EQ(error_of([&] { read_outline_record(dir / "outline.json"); }),
            "大纲章节过多（1001 章），最多 1000 章");
}

// A missing book or chapters folder gives an empty list, not an error. Once the folder is there,
// one unreadable chapter fails the whole reading, so a caller never gets a shortened book that
// looks complete.
TEST(BookFiles, ChapterFolderFaults) {
  test::TempDir dir;
  EXPECT_TRUE(read_book_chapters(dir / "nobook").empty());
  dir.write("a/outline.json", R"({"chapters":[{"order":1,"id":"c1","title":"One"}]})");
  EXPECT_TRUE(read_book_chapters(dir / "a").empty());  // no chapters folder

  dir.write("a/chapters/01-one.md", "one");
  // A bad byte in the content is an error, while in a file name it is only replaced.
  dir.write("a/chapters/02-latin1.md", "caf\xE9");
  EXPECT_EQ(error_of([&] { read_book_chapters(dir / "a"); }),
            "IO error: stream did not contain valid UTF-8");

  // A plain file in the folder's place is reported, unlike a missing folder. Only the start of the
  // message is compared, as the system's own wording may follow.
  dir.write("b/chapters", "a file");
  EXPECT_EQ(error_of([&] { read_book_chapters(dir / "b"); }).rfind("IO error: Not a directory", 0),
            0u);
}

// The path is resolved first and judged afterwards: what counts is where it ends up, which must be
// an existing folder exactly two levels below the root.
TEST(BookFiles, BookPathMustLieTwoLevelsInsideTheBooksFolder) {
  test::TempDir dir;
  const fs::path root = dir / "data/books";
  dir.write("data/books/g/b/meta.json", "{}");
  dir.write("data/books/g/file", "");
  dir.write("data/books/g/b/deep/x", "");
  // This folder's path begins with the same characters as the root's, so a comparison of plain
  // text prefixes would wrongly take it in.
  dir.write("data/books2/g/b/meta.json", "{}");
  dir.write("outside/b/meta.json", "{}");
  // One link lies inside the root and leads out, the other lies outside and leads in. Only the
  // second names a book.
  fs::create_directory_symlink(dir / "outside/b", root / "g/link");
  fs::create_directory_symlink(root / "g/b", dir / "alias");

  // The temporary folder's own path may contain links, so the expected value is resolved too.
  const fs::path real = fs::canonical(root / "g/b");
  for (const std::string& ok : {(root / "g/b").string(), (root / "g/b").string() + "/",
                                (root / "g/../g/b").string(), (dir / "alias").string()}) {
    EXPECT_EQ(resolve_book_dir_in(root, ok), real) << ok;
  }
  // These are too shallow, too deep, not a folder, missing, outside the root or relative. The last
  // holds a NUL byte: system calls would stop reading there and see the valid g/b, so the string
  // must be refused before it reaches them.
  for (const std::string& bad :
       {std::string(), (root / "g").string(), root.string(), (root / "g/b/deep").string(),
        (root / "g/file").string(), (root / "g/missing").string(),
        (dir / "data/books2/g/b").string(), (root / "g/link").string(),
        (root / "g/b/../../../outside/b").string(), std::string("relative/g/b"),
        (root / "g/b").string() + std::string(1, '\0') + "x"}) {
    EXPECT_EQ(error_of([&] { resolve_book_dir_in(root, bad); }), "Book path not found: " + bad)
        << bad;
  }
}

TEST(BookFiles, SampleBookPathNamesAFolderOfItsOwnMadeOnFirstUse) {
  test::TempDir dir;
  const fs::path root = dir / "data/books";
  fs::create_directories(root);
  const std::string sample(kSampleBookPath);
  const fs::path made = resolve_book_dir_in(root, sample);
  EXPECT_EQ(made, fs::canonical(root / "official-samples/vue3-core-analysis"));
  // A file placed in the folder shows that the second call finds the folder and leaves its
  // contents alone.
  dir.write("data/books/official-samples/vue3-core-analysis/notes/keep", "x");
  EXPECT_EQ(resolve_book_dir_in(root, sample), made);
  EXPECT_TRUE(fs::exists(made / "notes/keep"));
  // Only the exact path is the sample's; the folder still follows the rule.
  EXPECT_EQ(error_of([&] { resolve_book_dir_in(root, sample + "/"); }),
            "Book path not found: " + sample + "/");

  test::TempDir linked;
  const fs::path other = linked / "data/books";
  fs::create_directories(other);
  // The folder already exists behind the link, so the refusal below comes from where it lies and
  // not from its absence.
  fs::create_directories(linked / "outside/vue3-core-analysis");
  fs::create_directory_symlink(linked / "outside", other / "official-samples");
  EXPECT_EQ(error_of([&] { resolve_book_dir_in(other, sample); }),
            "Book path not found: " + sample);
}

// A plain name is a single path component. Dots are refused only when they are the whole name, so
// "..x" passes while "." and ".." don't.
TEST(BookFiles, PlainFolderNames) {
  for (const char* id : {"a1111111-1111-4111-8111-111111111111", "book", "..x", "a b"}) {
    EXPECT_TRUE(is_plain_folder_name(id)) << id;
  }
  // The length is given for the last name because a C string would end at the NUL and test only
  // "a".
  for (const std::string& id : {std::string(), std::string("."), std::string(".."),
                                std::string("a/b"), std::string("/abs"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_plain_folder_name(id)) << id;
  }
}

// An empty sourcePath is still a value and comes back as "". No value means the file is missing or
// broken, isn't an object, or holds something other than a string there.
TEST(BookFiles, SourcePathOfABook) {
  test::TempDir dir;
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"sourcePath":"/work/app"})", "/work/app"},
      {R"({"sourcePath":""})", ""},
      {R"({"sourcePath":3})", std::nullopt},
      {R"(["/work/app"])", std::nullopt},
      {R"({"sourcePath":)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [meta, expected] : cases) {
    dir.write("b/meta.json", meta);
    EXPECT_EQ(read_book_source_path(dir / "b"), expected) << meta;
  }
  EXPECT_EQ(read_book_source_path(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace qv
