// The EPUB export: what the container holds, in which order, and that a
// validator accepts real books (diagrams, escaped titles, many sections, raw
// HTML written by a model, a Chinese book).
#include "services/book_export/epub.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "lib/host.h"
#include "support/cjk.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A 1×1 PNG.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
// Another one, so that a replaced image can be told apart.
constexpr const char* kPng2 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg"
    "==";

// The vector that holds these keeps the archive's own index order, so a test can check position as
// well as content; stored is true when the bytes went in without compression.
struct Entry {
  std::string name;
  bool stored;
  std::string bytes;
};

// ZIP_CHECKCONS makes libzip compare the archive's headers with one another on opening, so an
// inconsistent file is refused here and not only one that is no ZIP. Tests also use this call
// alone, as a check that a finished export opens.
std::vector<Entry> read_zip(const fs::path& file) {
  int error = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!z) throw std::runtime_error("not a ZIP: " + file.string());
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // The size is the uncompressed one, so a single read fills the buffer with the entry's whole
    // content.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    // The name in st belongs to the open archive. It is copied into a string here, before
    // zip_close frees it.
    entries.push_back({st.name, st.comp_method == ZIP_CM_STORE, bytes});
  }
  zip_close(z);
  return entries;
}

// The reference points into the caller's vector, which must outlive it. A missing name throws, so
// a lookup can't pass as an empty entry.
const std::string& entry(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries) {
    if (e.name == name) return e.bytes;
  }
  throw std::runtime_error("no entry " + name);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty home and
// the books of one are never seen by another. Within one test the book folder is shared by
// successive builds: what write put there stays until it is overwritten or removed.
class Epub : public ::testing::Test {
 protected:
  fs::path book() const { return home_.data_home() / "Quorvelant" / "books" / "g" / "b"; }
  fs::path out() const { return home_.root() / "out"; }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // following build reads it. An existing file is replaced.
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((book() / rel).parent_path());
    std::ofstream(book() / rel, std::ios::binary) << text;
  }
  // With no input the export takes its sections from the book folder's files; with one, the
  // sections come from the input, and here the title and language still come from meta.json. The
  // folder is created first so that a book with nothing written to it still exists.
  fs::path build(const std::optional<BookExportInput>& input) {
    fs::create_directories(book());
    return build_epub(book(), out().string(), input)["exportPath"].get<std::string>();
  }

  test::IsolatedHome home_;
};

TEST_F(Epub, ContainerHoldsTheFilesInOrder) {
  // One title serves two checks: its special characters must become underscores in the file name
  // and entities in the XML.
  write("meta.json", R"({"title":"A <b> & \"q\"","bookLanguage":"en-US"})");
  BookExportInput input;
  input.sections = {{"A < &", "# A\n\ntext [[MERMAID:d1]] [[MERMAID:d2]] end"},
                    {"B", "[[MERMAID:d1]]"}};
  // d2 decodes, to an SVG text: not the PNG image the package would call it.
  input.mermaid_assets = {{"d1", kPng}, {"d1", kPng2}, {"d2", "PHN2Zz4="}, {"d3", kPng}};
  const fs::path file = build(input);
  EXPECT_EQ(file.parent_path(), out());
  // After "A", the space and "<" give two underscores; after "b", the five characters up to the
  // opening quote give five; the closing quote at the end leaves none before the dash.
  EXPECT_TRUE(file.filename().string().starts_with("A__b_____q-")) << file;

  const auto entries = read_zip(file);
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  // d1 was given twice but is packed once, d2 is absent, and d3 is packed although no section
  // refers to it.
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml",
                                             "META-INF/com.apple.ibooks.display-options.xml",
                                             "OEBPS/stylesheet.css", "OEBPS/images/d1.png",
                                             "OEBPS/images/d3.png", "OEBPS/section-00.xhtml",
                                             "OEBPS/section-01.xhtml", "OEBPS/content.opf",
                                             "OEBPS/toc.ncx", "OEBPS/nav.xhtml"}));
  // The EPUB container format wants mimetype as the first entry and uncompressed, so that a reader
  // can recognise the type from the file's leading bytes.
  EXPECT_TRUE(entries[0].stored);
  EXPECT_EQ(entries[0].bytes, "application/epub+zip");
  // The later image of d1; d2 is no PNG, so neither file nor image.
  EXPECT_EQ(entry(entries, "OEBPS/images/d1.png"), *decode_base64_strict(kPng2));

  const std::string& page = entry(entries, "OEBPS/section-00.xhtml");
  EXPECT_NE(page.find("<title>A &lt; &amp;</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("lang=\"en-US\""), std::string::npos);
  // Both placeholders stand inside one line of text. d1 splits the paragraph in two and gets a
  // paragraph of its own between them, while d2 disappears without leaving an img that points to
  // nothing.
  EXPECT_NE(page.find("<p>text</p>\n<p class=\"mermaid-export\"><img src=\"images/d1.png\" "
                      "alt=\"Mermaid diagram\" /></p><p>end</p>"),
            std::string::npos)
      << page;
  EXPECT_TRUE(page.ends_with("</html>"));
  // An English book carries no Chinese added by the export.
  EXPECT_NE(page.find("<strong>Quorvelant</strong> · AI-generated book · Full export</p>"),
            std::string::npos);
  // Images are skipped because their bytes are not text.
  for (const Entry& e : entries) {
    if (!e.name.ends_with(".png")) {
      EXPECT_EQ(test::first_cjk(e.bytes), "") << e.name;
    }
  }

  const std::string& opf = entry(entries, "OEBPS/content.opf");
  // The itemref pair is matched with its line break and indent, which proves that the two sections
  // are neighbours in reading order and not merely both present.
  for (const char* part :
       {"<dc:title>A &lt;b&gt; &amp; &quot;q&quot;</dc:title>", "<dc:language>en-US</dc:language>",
        "<dc:creator>Quorvelant</dc:creator>", "<dc:identifier id=\"book-id\">urn:uuid:",
        "<itemref idref=\"section-00\"/>\n    <itemref idref=\"section-01\"/>",
        "<reference type=\"text\" title=\"A &lt; &amp;\" href=\"section-00.xhtml\"/>",
        "href=\"images/d3.png\" media-type=\"image/png\""}) {
    EXPECT_NE(opf.find(part), std::string::npos) << part << "\n" << opf;
  }
  EXPECT_NE(entry(entries, "OEBPS/nav.xhtml")
                .find("<a epub:type=\"bodymatter\" href=\"section-01.xhtml\">B</a>"),
            std::string::npos);
  EXPECT_NE(entry(entries, "OEBPS/toc.ncx").find("<text>A &lt; &amp;</text>"), std::string::npos);
}

// An export's name appears once, holding the whole book: no file under that
// name is ever empty or partly written, even for an instant, so an export
// killed at any point leaves nothing there. Nothing else appears in the
// folder.
TEST_F(Epub, AnExportAppearsOnlyWhole) {
  write("meta.json", R"({"title":"Whole"})");
  write("chapters/01-a.md", "# One\n\ntext");
  // The folder must exist before the build, since inotify can only watch a path that is there.
  fs::create_directories(out());
  // Without IN_NONBLOCK the read loop below would wait forever once the queued events were used
  // up; with it, read fails and the loop ends.
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  // A temporary name in this folder would show up as a further IN_CREATE, and a rename into place
  // as IN_MOVED_TO, so either would break the comparison with a single event.
  ASSERT_GE(::inotify_add_watch(watch.get(), out().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const fs::path file = build(std::nullopt);
  std::vector<std::pair<uint32_t, std::string>> events;
  // The buffer is read as inotify_event records, so it needs their alignment.
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch.get(), buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      events.emplace_back(event->mask, event->len ? event->name : "");
      // Records vary in length: len counts the name with its padding, and is 0 when there is no
      // name.
      p += sizeof(inotify_event) + event->len;
    }
  }
  EXPECT_EQ(events,
            (std::vector<std::pair<uint32_t, std::string>>{{IN_CREATE, file.filename().string()}}));
  EXPECT_NO_THROW(read_zip(file));
}

// Writes the fixture books and runs the validator once over all of them.
TEST_F(Epub, FixtureBooksPassTheValidatorWithoutWarnings) {
  std::vector<fs::path> files;

  // Diagrams and titles that need escaping.
  write("meta.json", R"({"title":"Diagrams & <Escapes> \"quoted\" 'single'"})");
  files.push_back(build(BookExportInput{
      {{"Flow < & \"x\"",
        "## Flow\n\n[[MERMAID:flow]]\n\n[FACT:src/main.rs:1-8]\n\n"
        "[INFERENCE] it loops.\n\n[[MERMAID:seq]]\n\n[[MERMAID:sig]]"},
       {"", "no title, [[MERMAID:missing]] gone"}},
      // "sig" is the PNG signature alone: no image to pack.
      {{"flow", kPng}, {"seq", kPng2}, {"unused", kPng}, {"sig", "iVBORw0KGgo="}}}));

  // 123 sections from the merged book.
  std::string merged;
  // Every chapter ends with the break marker, the last one too, so the text closes with a blank
  // piece that must not become a 124th section.
  for (int i = 1; i <= 123; ++i) {
    merged += "## Chapter " + std::to_string(i) + "\n\nBody " + std::to_string(i) +
              " with a | table |\n|---|\n| x |\n\n<!-- chapter-break -->\n\n";
  }
  write("meta.json", R"({"title":"Many sections"})");
  write("full-book.md", merged);
  files.push_back(build(std::nullopt));
  // Removed so that the Chinese book further down has only its chapter files to draw on.
  fs::remove(book() / "full-book.md");

  // Raw HTML as a model writes it.
  write("meta.json", R"({"title":"Raw HTML","bookLanguage":"en"})");
  // The markup has unclosed cells and items, blocks inside paragraphs, ids and language tags that
  // are not valid, active elements, and a control character that XML 1.0 does not allow. All of it
  // has to come out as XHTML the validator accepts.
  files.push_back(build(BookExportInput{
      {{"Raw",
        "<div align=\"center\"><img src=\"https://example.test/logo.png\" alt=\"Logo\"></div>\n\n"
        "<script>alert(1)</script><iframe src=\"http://127.0.0.1:9/\"></iframe>\n\n"
        "Text with <kbd>Ctrl</kbd>+<kbd>C</kbd>, <span style=\"color:red\">red</span>, "
        "<a href=\"#nowhere\">a dead link</a>, <a href=\"#here\">a live one</a> and "
        "<a href=\"javascript:x()\">script</a>.\n\n"
        "<p id=\"here\">para <div>block in para</div> <span><p>p in span</p></span>\n\n"
        "<table><tr><td>1<td>2</tr>loose text<th>h</table>\n\n"
        "<ul>item text<li>one<li>two</ul><li>orphan</li>\n\n"
        "<details><summary>More</summary>\n\nHidden *text*\n\n</details>\n\n"
        "<center>old</center><font color=red>font</font> <tt>tt</tt> &nbsp; &copy;\n\n"
        "<p id=\"1bad\" lang=\"not a tag\">x</p><br><hr>\n\n"
        "<form><input value=\"x\"><button>b</button></form><svg><circle r=\"1\"/></svg>"
        "<video src=\"http://x/v.mp4\"></video><object data=\"x\"></object>\n\n"
        "| a | b |\n|:-|-:|\n| 1 | 2 |\n\n~~gone~~ `code <b>` \x01 end"}},
      {}}));

  // A Chinese book from its chapter files.
  write("meta.json", R"({"title":"源码深度解读","bookLanguage":"zh-CN"})");
  write("outline.json", R"({"chapters":[{"id":"c1","order":1,"title":"总览"},
      {"id":"c2","order":2,"title":"事件循环"}]})");
  write("chapters/01-a.md", "# 总览\n\n这是第一章，引用 [FACT:src/主程序.rs:3-4]。\n\n> 引用块\n");
  write("chapters/02-b.md", "事件循环 `loop {}` 与 **调度**。\n\n- 列表\n- 项目\n");
  files.push_back(build(std::nullopt));

  // A virtual machine tuned for a short run: it starts about twice as fast.
  std::string command =
      "java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -cp /usr/share/java/epubcheck.jar \"" +
      std::string(std::getenv("QV_TEST_SOURCE_DIR")) +
      "/tests/book_export/epubcheck/CheckEpubs.java\"";
  for (const fs::path& f : files) command += " \"" + f.string() + "\"";
  // popen hands over standard output alone, so error output is joined to it to appear in the
  // failure messages.
  command += " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    // The output has been read to its end before this wait, so the child cannot be stuck on a full
    // pipe. Zero means a normal exit with status 0.
    EXPECT_EQ(pclose(pipe), 0) << output;
  } else {
    FAIL() << "cannot run java";
  }
  // Four books were built, so a run that exits with 0 but prints fewer than four lines does not
  // count as a pass.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n') >= 4, true) << output;
  EXPECT_EQ(output.find("PROBLEMS"), std::string::npos) << output;
}

// This goes through the dispatcher with JSON arguments, so it covers argument reading and error
// texts as well as the export. The home is declared before the host, so the host is created inside
// it and destroyed first.
TEST(EpubCommand, AnswersThePathOrTheErrorText) {
  test::IsolatedHome home;
  Host host;
  const fs::path book = home.data_home() / "Quorvelant" / "books" / "g" / "b";
  fs::create_directories(book / "chapters");
  std::ofstream(book / "chapters" / "01-a.md") << "# One\n\ntext";
  auto call = [&](const Json& args) {
    return test::call_command(host.dispatcher(), "export_book_epub_command", args);
  };

  // A null exportInput counts as none, so the chapter file is used. With no folder chosen, the
  // file lands in the data directory's exports, and with no meta.json its name starts with "book".
  auto done = call({{"bookPath", book.string()}, {"exportInput", nullptr}});
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_EQ(done.value["format"], "epub");
  const fs::path file = done.value["exportPath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), home.data_home() / "Quorvelant" / "exports");
  EXPECT_TRUE(file.filename().string().starts_with("book-"));
  EXPECT_GT(fs::file_size(file), 0u);

  EXPECT_EQ(call({{"bookPath", (home.root() / "elsewhere").string()}}).value,
            "Book path not found: " + (home.root() / "elsewhere").string());
  // The folder does hold a chapter, but an input with an empty section list is not topped up from
  // it.
  EXPECT_EQ(call({{"bookPath", book.string()},
                  {"exportInput", {{"sections", Json::array()}, {"mermaidAssets", Json::array()}}}})
                .value,
            "没有可导出的章节内容。");
  // A missing key fails while the arguments are read, which is why this error has the "invalid
  // args" form and not an export message.
  EXPECT_EQ(
      call({{"bookPath", book.string()}, {"exportInput", {{"sections", Json::array()}}}}).value,
      "invalid args `exportInput` for command `export_book_epub_command`: missing field "
      "`mermaidAssets`");
  std::ofstream(home.root() / "file") << "x";
  EXPECT_EQ(
      call({{"bookPath", book.string()}, {"customExportDir", (home.root() / "file").string()}})
          .value,
      "导出目录无效：" + (home.root() / "file").string());

  // A section too large to convert fails the export: no book is written with
  // that section left empty.
  const fs::path out = home.root() / "out";
  // 17u << 20 is 17,825,792 bytes, one MB over the limit of 16 named in the message. The small
  // second section would convert, yet the whole export must fail.
  auto large = call({{"bookPath", book.string()},
                     {"customExportDir", out.string()},
                     {"exportInput",
                      {{"sections",
                        {{{"title", "Huge"}, {"markdown", std::string(17u << 20, 'x')}},
                         {{"title", "Small"}, {"markdown", "fine"}}}},
                       {"mermaidAssets", Json::array()}}}});
  EXPECT_FALSE(large.ok);
  EXPECT_EQ(large.value,
            "EPUB 导出失败：章节「Huge」：章节过大，无法导出（17 MB，每节最多 16 MB）");
  // The folder may or may not have been created before the failure. exists is asked first because
  // is_empty throws on a path that is not there.
  EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
}

}  // namespace
}  // namespace qv
