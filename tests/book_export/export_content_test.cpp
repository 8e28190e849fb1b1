// What both exports share: the content they write, the name and folder of
// the file, and how the file is put in place.
#include "services/book_export/export_content.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "common/app_error.h"
#include "lib/command.h"
#include "lib/host_context.h"
#include "services/books/book_merge.h"
#include "services/storage/settings_store.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string error_of(auto&& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.text();
  }
  return "(no error)";
}

TEST(ExportContent, FileNamesFromTitleAndUtcTime) {
  const std::pair<const char*, const char*> stems[] = {
      {"源码解读", "book"},
      {"源码 Guide-2", "Guide-2"},
      {"", "book"},
      {"__", "book"},
      {"a/b..c d", "a_b__c_d"},
      {"Ünï", "n"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz01234567",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu more",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu_"},
  };
  for (const auto& [title, stem] : stems)
    EXPECT_EQ(sanitize_export_file_name(title), stem) << title;

  // 2026-03-08 23:30:05 UTC is already the 9th in Shanghai: the name keeps UTC.
  test::ScopedEnv tz("TZ", "Asia/Shanghai");
  tzset();
  const SystemTime t{std::chrono::seconds(1773012605)};
  EXPECT_EQ(export_file_name("My Book", "pdf", t), "My_Book-20260308-233005.pdf");
  EXPECT_EQ(export_file_name("书", "epub", t), "book-20260308-233005.epub");
}

TEST(ExportContent, MergedBookSplitsIntoTitledSections) {
  const std::string merged =
      "# Preface\n\nhello\n<!-- chapter-break -->\n \n<!-- chapter-break -->\r\n"
      "intro line\n## Chapter One  \r\nbody\n<!-- chapter-break -->"
      "### only level three\ntext\n<!-- chapter-break -->#NoSpace\n\n##\tTab\n";
  const auto sections = split_export_sections(merged);
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].title, "Preface");
  EXPECT_EQ(sections[0].markdown, "# Preface\n\nhello");
  // A heading further down still names the piece; blank pieces are not counted.
  EXPECT_EQ(sections[1].title, "Chapter One");
  EXPECT_EQ(sections[1].markdown, "intro line\n## Chapter One  \r\nbody");
  EXPECT_EQ(sections[2].title, "第 3 节");
  EXPECT_EQ(sections[3].title, "第 4 节");
  EXPECT_TRUE(split_export_sections(" \n<!-- chapter-break -->\n\t").empty());
}

class BookFolder : public ::testing::Test {
 protected:
  fs::path book() const { return home_.data_home() / "Quorvelant" / "books" / "g" / "b"; }
  void write(const std::string& rel, const std::string& text) { put(book() / rel, text); }
  std::string content_error(const std::optional<BookExportInput>& input) {
    return error_of([&] { resolve_export_content(book(), input); });
  }

  test::IsolatedHome home_;
};

TEST_F(BookFolder, ContentComesFromTheInputElseTheMergedBookElseTheChapters) {
  fs::create_directories(book());
  EXPECT_EQ(content_error(std::nullopt), "没有可导出的章节内容。");
  EXPECT_EQ(resolve_export_content(book(), BookExportInput{{{"t", "x"}}, {}}).title, "book");

  write("chapters/02-b.md", "Second body");
  write("chapters/01-a.md", "First body");
  write("outline.json", R"({"chapters":[{"id":"c1","order":1,"title":"Alpha"}]})");
  write("meta.json", R"({"title":"Tiny & <Book>","bookLanguage":"en-US"})");
  ExportContent joined = resolve_export_content(book(), std::nullopt);
  EXPECT_EQ(joined.title, "Tiny & <Book>");
  EXPECT_EQ(joined.language, "en-US");
  ASSERT_EQ(joined.sections.size(), 2u);
  EXPECT_EQ(joined.sections[0].title, "Chapter 1 Alpha");
  EXPECT_EQ(joined.sections[0].markdown, "## Chapter 1 Alpha\n\nFirst body");
  EXPECT_EQ(joined.sections[1].title, "Chapter 2 02-b");

  // The merged book wins over the chapters while it holds them as they are
  // (with its front matter); one merged before a chapter changed, or a text
  // that is no merge of them, is not the book, blank or not.
  write("full-book.md", merge_book_text(book(), {"# Whole\n\ntext", "", "", ""}, nullptr));
  ExportContent merged = resolve_export_content(book(), std::nullopt);
  ASSERT_EQ(merged.sections.size(), 3u);
  EXPECT_EQ(merged.sections[0].title, "Whole");
  EXPECT_EQ(merged.sections[2].markdown, "## Chapter 2 02-b\n\nSecond body");
  write("chapters/02-b.md", "Second body, rewritten");
  for (const char* stale : {"", "# Whole\n\ntext", "\n<!-- chapter-break -->\n"}) {
    if (*stale) write("full-book.md", stale);
    ExportContent current = resolve_export_content(book(), std::nullopt);
    ASSERT_EQ(current.sections.size(), 2u) << stale;
    EXPECT_EQ(current.sections[1].markdown, "## Chapter 2 02-b\n\nSecond body, rewritten");
  }
  fs::remove_all(book() / "chapters");
  write("full-book.md", "# Whole\n\ntext");
  EXPECT_EQ(resolve_export_content(book(), std::nullopt).sections[0].title, "Whole");
  write("full-book.md", "\n<!-- chapter-break -->\n");
  EXPECT_EQ(content_error(std::nullopt), "没有可导出的章节内容。");

  // Sections given are used as they stand; an empty list fails even though
  // the book has content.
  BookExportInput input{{{"  T  ", "\n  ## Not the title\n"}}, {}};
  ExportContent given = resolve_export_content(book(), input);
  EXPECT_EQ(given.sections[0].title, "  T  ");
  EXPECT_EQ(given.sections[0].markdown, "\n  ## Not the title\n");
  EXPECT_EQ(content_error(BookExportInput{}), "没有可导出的章节内容。");

  // The reader's own title and language stand for the folder's (the built-in
  // sample has no "meta.json"); a language that is no tag is not taken.
  input.title = "《Vue 3 Core》";
  input.language = "ja-JP";
  ExportContent shown = resolve_export_content(book(), input);
  EXPECT_EQ(shown.title, "《Vue 3 Core》");
  EXPECT_EQ(shown.language, "ja-JP");
  input.language = "ja JP";
  EXPECT_EQ(resolve_export_content(book(), input).language, "en-US");

  write("full-book.md", "\xff");
  EXPECT_EQ(content_error(std::nullopt), "IO error: stream did not contain valid UTF-8");

  // An empty title stays; a language that is no tag does not.
  write("meta.json", R"({"title":"","bookLanguage":"zh CN"})");
  EXPECT_EQ(book_export_title(book()), "");
  EXPECT_EQ(book_export_language(book()), "zh-CN");
  write("meta.json", R"({"title":5})");
  EXPECT_EQ(book_export_title(book()), "book");
}

TEST_F(BookFolder, OutputFolderChoiceCreationAndFallbacks) {
  fs::create_directories(book());
  SettingsStore store(home_.config_home() / "settings.json", 1h);
  HostContext host;
  host.settings = &store;

  // Blank: the stored folder, else none (the default).
  EXPECT_EQ(choose_export_directory(host, std::string("  ")), std::nullopt);
  store.set("export_directory", Json((home_.root() / "stored").string()));
  EXPECT_EQ(choose_export_directory(host, std::nullopt), (home_.root() / "stored").string());
  const std::string spaced = " " + (home_.root() / "custom").string();
  EXPECT_EQ(choose_export_directory(host, spaced), spaced);

  // A chosen folder is created; a file in its place is refused.
  const fs::path made = home_.root() / "made" / "deep";
  EXPECT_EQ(resolve_export_directory(book(), "f.pdf", made.string()), made / "f.pdf");
  EXPECT_TRUE(fs::is_directory(made));
  put(home_.root() / "plain", "x");
  const std::string file = (home_.root() / "plain").string();
  EXPECT_EQ(error_of([&] { resolve_export_directory(book(), "f.pdf", file); }),
            "导出目录无效：" + file);
  EXPECT_EQ(error_of([&] { resolve_export_directory(book(), "f.pdf", file + "/sub"); }),
            "IO error: Not a directory (os error 20)");

  // Without a folder: the data directory's exports, else the book's own.
  EXPECT_EQ(resolve_export_directory(book(), "f.pdf", std::nullopt),
            home_.data_home() / "Quorvelant" / "exports" / "f.pdf");
  put(home_.data_home() / "Quorvelant" / "data_dir_override.txt", file + "/sub");
  EXPECT_EQ(resolve_export_directory(book(), "f.pdf", std::nullopt), book() / "exports" / "f.pdf");
}

TEST_F(BookFolder, ExportsNeverShareOrReplaceAFile) {
  fs::create_directories(book());
  const fs::path wanted = book() / "b-20260308-233005.pdf";
  put(book() / "b-20260308-233005-2.pdf", "the user's own");
  EXPECT_EQ(write_new_export_file(wanted, "one"), wanted);
  EXPECT_EQ(write_new_export_file(wanted, "two"), book() / "b-20260308-233005-3.pdf");
  EXPECT_EQ(test::slurp(wanted), "one");
  EXPECT_EQ(test::slurp(book() / "b-20260308-233005-2.pdf"), "the user's own");
  EXPECT_EQ(fs::status(wanted).permissions() & fs::perms::all, fs::perms(0644));

  // A finished file takes the next free name; an empty one is removed.
  const fs::path part = create_export_partial(wanted);
  EXPECT_EQ(part.filename().string().rfind(".b-20260308-233005.pdf.part-", 0), 0u);
  put(part, "%PDF");
  EXPECT_EQ(publish_export_file(part, wanted), book() / "b-20260308-233005-4.pdf");
  EXPECT_EQ(test::slurp(book() / "b-20260308-233005-4.pdf"), "%PDF");
  put(part, "");
  EXPECT_EQ(error_of([&] { publish_export_file(part, wanted); }),
            "导出文件为空：" + wanted.string());
  EXPECT_FALSE(fs::exists(part));
  // Nothing else was left: no reserved name, no temporary.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(book())) ++files;
  EXPECT_EQ(files, 4u);
}

// A 2 × 2 grey image, and images that only look like one.
constexpr const char* kPng2x2 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAAAAABX3VL4AAAADklEQVR4nGNoaGBoaAAABgYCASzBUNcAAAAASUVORK5CYI"
    "I=";
const std::vector<std::pair<std::string, std::string>> kNotPngs{
    {"the signature alone", "iVBORw0KGgo="},
    {"a header without image data", "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAAAAABX3VL4AAAAAElFTkSuQmCC"},
    {"image data for one row of two",
     "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAAAAABX3VL4AAAAC0lEQVR4nGNoaAAAAYMBARg1IhUAAAAASUVORK5CYII"
     "="},
    {"a header whose checksum is wrong",
     "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAAAAACo3VL4AAAADklEQVR4nGNoaGBoaAAABgYCASzBUNcAAAAASUVORK5CY"
     "II="},
    {"100000 × 100000 pixels",
     "iVBORw0KGgoAAAANSUhEUgABhqAAAYagCAAAAACNOVQUAAAACUlEQVR4nGMAAAABAAFe/335AAAAAElFTkSuQmCC"},
};

TEST(ExportContent, InputRecordsAndDiagramAssets) {
  const Json input =
      Json::parse(std::string(R"({"sections":[{"title":"A","markdown":"m","extra":1}],
      "mermaidAssets":[{"id":"d1","pngBase64":"QUJD"},{"id":"d1","pngBase64":")") +
                  kPng2x2 + R"("},
                       {"id":"d2","pngBase64":"QUI"},{"id":"../x","pngBase64":"iVBORw0KGgo="},
                       {"id":"d3","pngBase64":"QUJ="},{"id":"d4","pngBase64":"iVBORw0KGgo="}]})");
  BookExportInput read = read_book_export_input(input);
  ASSERT_EQ(read.sections.size(), 1u);
  EXPECT_EQ(read.sections[0].markdown, "m");

  // Decoded: the later d1 wins, d2 lacks its padding, d3 has stray bits, d4
  // is only the start of a PNG image, and an id no placeholder could name is
  // never a file name.
  EXPECT_EQ(build_asset_map(read, true), (MermaidAssetMap{{"d1", *decode_base64_strict(kPng2x2)}}));
  EXPECT_EQ(
      build_asset_map(read, false),
      (MermaidAssetMap{{"d1", kPng2x2}, {"d2", "QUI"}, {"d3", "QUJ="}, {"d4", "iVBORw0KGgo="}}));
  // Stored as an image only when it decodes whole.
  EXPECT_TRUE(is_decodable_png(*decode_base64_strict(kPng2x2)));
  for (const auto& [what, base64] : kNotPngs) {
    EXPECT_FALSE(is_decodable_png(*decode_base64_strict(base64))) << what;
  }
  EXPECT_TRUE(build_asset_map(std::nullopt, true).empty());
  EXPECT_EQ(decode_base64_strict(""), "");
  EXPECT_EQ(decode_base64_strict("QQ=="), "A");
  EXPECT_EQ(decode_base64_strict("QR=="), std::nullopt);
  EXPECT_EQ(decode_base64_strict("QUJD\n"), std::nullopt);

  auto reason = [](const char* json) {
    try {
      read_book_export_input(Json::parse(json));
    } catch (const RecordError& e) {
      return e.reason;
    }
    return std::string("(read)");
  };
  EXPECT_EQ(reason(R"({"sections":[]})"), "missing field `mermaidAssets`");
  EXPECT_EQ(reason(R"({"sections":[{"title":1,"markdown":""}],"mermaidAssets":[]})"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(reason(R"({"sections":{},"mermaidAssets":[]})"),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(reason(R"({"sections":[],"mermaidAssets":[],"title":7})"),
            "invalid type: integer `7`, expected a string");
  const BookExportInput titled = read_book_export_input(
      Json::parse(R"({"sections":[],"mermaidAssets":[],"title":"T","language":"en-US"})"));
  EXPECT_EQ(titled.title, "T");
  EXPECT_EQ(titled.language, "en-US");
  EXPECT_EQ(read.title, std::nullopt);
}

}  // namespace
}  // namespace qv
