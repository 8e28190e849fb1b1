/*
 * Turns a book into the bytes of an EPUB 3 archive and saves them as a new file. build_epub
 * gathers the sections, the decoded diagrams and the target path in an EpubBook, renders the
 * sections to pages, then passes the book to pack_epub and the bytes to write_new_export_file.
 * pack_epub feeds a ZipBuilder entry by entry; the package document, the NCX and the navigation
 * document are generated from the same page list, so file names and order agree between them. The
 * archive is whole in memory before the export file is written.
 */
#include "services/book_export/epub.h"

#include <zip.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "common/time_util.h"
#include "common/uuid.h"
#include "services/storage/data_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr const char* kAuthor = "Quorvelant";

// Text for XML element content and attribute values.
std::string xml_text(std::string_view text) {
  return escape_html_text(text);
}

// Random, so exporting a book twice gives two identifiers. build_epub calls this once per export
// and keeps the result in the book, because the package document and the NCX must carry the same
// value.
std::string new_identifier() {
  return "urn:uuid:" + random_uuid();
}

// EPUB 3 wants dcterms:modified in UTC, in whole seconds and with a closing Z.
std::string modified_stamp(SystemTime t) {
  return format_utc(t, "%Y-%m-%dT%H:%M:%SZ");
}

// A section title for places that must not be empty (tables of contents).
std::string shown_title(const std::string& title, size_t index, const std::string& language) {
  // A title of nothing but white space counts as empty. The index is zero-based, so the first page
  // without a title is numbered 1.
  if (trim_unicode(title).empty()) {
    return fill_text(book_texts(language).section_title, {std::to_string(index + 1)});
  }
  return title;
}

// A reader starts here to find the package document; full-path must stay equal to the name under
// which pack_epub adds it.
const char* kContainerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

// Read by Apple Books: with specified-fonts set, the font families of the stylesheet are used.
const char* kDisplayOptions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<display_options>\n"
    "  <platform name=\"*\">\n"
    "    <option name=\"specified-fonts\">true</option>\n"
    "  </platform>\n"
    "</display_options>\n";

// The hrefs are relative to OEBPS/, where the package document lies, so they leave out the folder
// that pack_epub puts before the entry names. The unique-identifier attribute must name the id of
// the dc:identifier element, "book-id".
std::string package_document(const EpubBook& book) {
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"book-id\" xml:lang=\"" +
      xml_text(book.language) +
      "\">\n"
      "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "    <dc:identifier id=\"book-id\">" +
      xml_text(book.identifier) + "</dc:identifier>\n    <dc:title>" + xml_text(book.title) +
      "</dc:title>\n    <dc:creator>" + xml_text(book.author) + "</dc:creator>\n    <dc:language>" +
      xml_text(book.language) + "</dc:language>\n    <meta property=\"dcterms:modified\">" +
      modified_stamp(book.modified) +
      "</meta>\n"
      "    <meta name=\"generator\" content=\"Quorvelant\"/>\n"
      "  </metadata>\n"
      "  <manifest>\n"
      "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n"
      "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
      "    <item id=\"stylesheet\" href=\"stylesheet.css\" media-type=\"text/css\"/>\n";
  // The ids go in unescaped: build_asset_map keeps only ids of ASCII letters, digits, "_" and "-".
  // The "image-" prefix makes an id that begins with a digit a valid XML id.
  for (const auto& [id, bytes] : book.images) {
    opf += "    <item id=\"image-" + id + "\" href=\"" + epub_image_path(id) +
           "\" media-type=\"image/png\"/>\n";
  }
  for (const EpubPage& page : book.pages) {
    // Cuts the six characters of ".xhtml": "section-00.xhtml" gives the id "section-00". Page
    // names must therefore end that way.
    std::string item = page.file_name.substr(0, page.file_name.size() - 6);
    opf += "    <item id=\"" + item + "\" href=\"" + page.file_name +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  opf += "  </manifest>\n  <spine toc=\"ncx\">\n";
  // The spine sets the reading order. Each idref has to match a manifest id, hence the same cut as
  // above.
  for (const EpubPage& page : book.pages) {
    opf += "    <itemref idref=\"" + page.file_name.substr(0, page.file_name.size() - 6) + "\"/>\n";
  }
  opf += "  </spine>\n  <guide>\n";
  for (size_t i = 0; i < book.pages.size(); ++i) {
    opf += "    <reference type=\"text\" title=\"" +
           xml_text(shown_title(book.pages[i].title, i, book.language)) + "\" href=\"" +
           book.pages[i].file_name + "\"/>\n";
  }
  opf += "  </guide>\n</package>\n";
  return opf;
}

// dtb:uid must equal the dc:identifier of the package document. The depth is 1 because the table
// is flat, with one navPoint per page.
std::string ncx_document(const EpubBook& book) {
  std::string ncx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
      xml_text(book.language) +
      "\">\n"
      "  <head>\n"
      "    <meta name=\"dtb:uid\" content=\"" +
      xml_text(book.identifier) +
      "\"/>\n"
      "    <meta name=\"dtb:depth\" content=\"1\"/>\n"
      "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
      "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
      "  </head>\n"
      "  <docTitle><text>" +
      xml_text(book.title) + "</text></docTitle>\n  <navMap>\n";
  for (size_t i = 0; i < book.pages.size(); ++i) {
    // Counts from 1 while file names count from 0: "section-00.xhtml" belongs to "navpoint-1".
    std::string n = std::to_string(i + 1);
    ncx += "    <navPoint id=\"navpoint-" + n + "\" playOrder=\"" + n +
           "\">\n      <navLabel><text>" +
           xml_text(shown_title(book.pages[i].title, i, book.language)) +
           "</text></navLabel>\n      <content src=\"" + book.pages[i].file_name +
           "\"/>\n    </navPoint>\n";
  }
  ncx += "  </navMap>\n</ncx>\n";
  return ncx;
}

// One pass fills both lists from the same escaped titles. The landmarks list is marked hidden, so
// it is not displayed as part of the page but can still be read by a reading system.
std::string navigation_document(const EpubBook& book) {
  std::string toc, landmarks;
  for (size_t i = 0; i < book.pages.size(); ++i) {
    const EpubPage& page = book.pages[i];
    std::string text = xml_text(shown_title(page.title, i, book.language));
    toc += "        <li><a href=\"" + page.file_name + "\">" + text + "</a></li>\n";
    landmarks += "        <li><a epub:type=\"bodymatter\" href=\"" + page.file_name + "\">" + text +
                 "</a></li>\n";
  }
  std::string heading = xml_text(book_texts(book.language).epub_toc);
  std::string lang = xml_text(book.language);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
         "lang=\"" +
         lang + "\" xml:lang=\"" + lang + "\">\n<head>\n  <meta charset=\"UTF-8\" />\n  <title>" +
         heading +
         "</title>\n  <link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\" />\n"
         "</head>\n<body>\n  <nav epub:type=\"toc\" id=\"toc\">\n    <h1>" +
         heading + "</h1>\n    <ol>\n" + toc +
         "    </ol>\n  </nav>\n  <nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n"
         "    <ol>\n" +
         landmarks + "    </ol>\n  </nav>\n</body>\n</html>\n";
}

// Builds the ZIP archive in memory through libzip.
class ZipBuilder {
 public:
  ZipBuilder() {
    zip_error_init(&error_);
    // An empty buffer that libzip grows as it writes the archive.
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (!source_) fail("zip buffer");
    // The opened archive takes over one reference and drops it on closing; this second one keeps
    // the buffer alive for finish to read back.
    zip_source_keep(source_);
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
    if (!archive_) fail("zip open");
  }
  // An archive is still open here only when finish never took it, for instance after add threw; it
  // is then dropped unwritten. Freeing the source gives back the reference kept by the
  // constructor. The entry bytes in data_ are destroyed after this body, so they outlive the
  // archive.
  ~ZipBuilder() {
    if (archive_) zip_discard(archive_);
    if (source_) zip_source_free(source_);
    zip_error_fini(&error_);
  }
  // A copy would release the same libzip handles a second time.
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  void add(const std::string& name, std::string bytes, bool compress) {
    // A deque leaves its elements in place as it grows. In a vector a short string's bytes would
    // move with it, and the pointer given to libzip would dangle.
    const std::string& kept = data_.emplace_back(std::move(bytes));
    // The last argument 0 leaves ownership with data_: libzip only borrows the bytes and reads
    // them when the archive is closed.
    zip_source_t* s = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (!s) fail(name);
    // On success the archive owns the source, so it is freed here only on failure. A name that is
    // already in the archive also fails, as overwriting was not asked for.
    zip_int64_t index = zip_file_add(archive_, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(s);
      fail(name);
    }
    // Storing is for "mimetype", which must not be compressed, and for PNG data, which is deflated
    // already.
    zip_int32_t method = compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      fail(name);
    }
  }

  // Closes the archive and answers its bytes.
  std::string finish() {
    // A successful zip_close frees the handle, so archive_ is cleared first to keep the destructor
    // from discarding it again. A failed one leaves the handle open: its message is copied, then
    // it is discarded.
    zip_t* archive = archive_;
    archive_ = nullptr;
    if (zip_close(archive) != 0) {
      std::string why = zip_strerror(archive);
      zip_discard(archive);
      throw AppError::message("EPUB 导出失败：" + why);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // The closed archive now lies in source_, and its size is known only from here on.
    if (zip_source_stat(source_, &st) != 0 || zip_source_open(source_) != 0) {
      throw AppError::message("EPUB 导出失败：" +
                              std::string(zip_error_strerror(zip_source_error(source_))));
    }
    std::string out(static_cast<size_t>(st.size), '\0');
    zip_int64_t n = zip_source_read(source_, out.data(), st.size);
    zip_source_close(source_);
    // A short read counts as a failure, so a truncated archive is never returned.
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
      throw AppError::message("EPUB 导出失败：the archive could not be read back");
    }
    return out;
  }

 private:
  // Until the archive is open the reason lies in error_, afterwards in the archive itself.
  [[noreturn]] void fail(const std::string& what) {
    std::string why = archive_ ? zip_strerror(archive_) : zip_error_strerror(&error_);
    throw AppError::message("EPUB 导出失败：" + what + ": " + why);
  }

  zip_error_t error_;
  zip_source_t* source_ = nullptr;
  // Null before the open succeeds and again once finish has taken the handle.
  zip_t* archive_ = nullptr;
  std::deque<std::string> data_;  // entry bytes, alive until the archive is closed
};

}  // namespace

// Two digits are the least, not the limit: 7 gives "section-07.xhtml", 100 gives
// "section-100.xhtml". The buffer also holds a 20-digit index, which needs 35 bytes.
std::string epub_page_name(size_t index) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "section-%02zu.xhtml", index);
  return buf;
}

// The body goes in as it stands and must already be well-formed XHTML; the title, language and
// watermark are escaped here.
std::string epub_page_xhtml(const std::string& title, const std::string& language,
                            const std::string& body_html) {
  std::string lang = xml_text(language);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"" +
         lang + "\" xml:lang=\"" + lang +
         "\">\n"
         "<head>\n"
         "  <meta charset=\"UTF-8\" />\n"
         "  <title>" +
         escape_html_text(title) +
         "</title>\n"
         "  <link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\" />\n"
         "</head>\n"
         "<body>\n"
         "  <p class=\"export-watermark\"><strong>Quorvelant</strong> · " +
         escape_html_text(book_texts(language).epub_watermark) +
         "</p>\n"
         "  <div class=\"export-body\">" +
         body_html +
         "</div>\n"
         "</body>\n"
         "</html>";
}

// Built on the first call and kept, so the reference stays valid. The export-watermark rules match
// the class that epub_page_xhtml writes.
const std::string& epub_stylesheet() {
  static const std::string css =
      "body { font-family: \"PingFang SC\", \"Microsoft YaHei\", serif; line-height: 1.7; color: "
      "#1f2937; margin: 1em; }\n"
      ".export-watermark { text-align: center; color: #94a3b8; font-size: 12px; letter-spacing: "
      "0.08em; margin: 0 0 1.2em; padding-bottom: 0.8em; border-bottom: 1px solid #e5e7eb; }\n"
      ".export-watermark strong { color: #64748b; }\n"
      "h1, h2, h3 { line-height: 1.3; margin-top: 1.4em; }\n"
      "pre, code { font-family: Consolas, \"Cascadia Code\", monospace; background: #f3f4f6; "
      "border-radius: 6px; }\n"
      "pre { padding: 12px; overflow-x: auto; white-space: pre-wrap; }\n"
      "blockquote { border-left: 4px solid #93c5fd; margin: 0; padding-left: 16px; color: "
      "#4b5563; }\n"
      "a.fact-link { color: #2563eb; text-decoration: none; font-weight: 600; }\n"
      ".inference { color: #b45309; font-style: italic; }\n"
      ".mermaid-export { margin: 1.2em 0; text-align: center; }\n"
      ".mermaid-export img { max-width: 100%; height: auto; }\n";
  return css;
}

std::string pack_epub(const EpubBook& book) {
  ZipBuilder zip;
  // First and uncompressed, so that a reader finds the media type at a fixed place in the file.
  zip.add("mimetype", "application/epub+zip", false);
  zip.add("META-INF/container.xml", kContainerXml, true);
  zip.add("META-INF/com.apple.ibooks.display-options.xml", kDisplayOptions, true);
  zip.add("OEBPS/stylesheet.css", book.stylesheet, true);
  for (const auto& [id, bytes] : book.images) {
    zip.add("OEBPS/" + epub_image_path(id), bytes, false);
  }
  for (const EpubPage& page : book.pages) zip.add("OEBPS/" + page.file_name, page.xhtml, true);
  zip.add("OEBPS/content.opf", package_document(book), true);
  zip.add("OEBPS/toc.ncx", ncx_document(book), true);
  zip.add("OEBPS/nav.xhtml", navigation_document(book), true);
  return zip.finish();
}

nlohmann::ordered_json build_epub(const fs::path& book_dir,
                                  const std::optional<std::string>& folder,
                                  const std::optional<BookExportInput>& input) {
  ensure_book_subdirs(book_dir);
  // Throws when there is nothing to export, so the book has at least one page below.
  ExportContent content = resolve_export_content(book_dir, input);
  EpubBook book;
  // One map serves both the rendering of the sections and the archive.
  book.images = build_asset_map(input, /*decode=*/true);
  // One instant gives both the stamp in the file name and dcterms:modified. Resolving the folder
  // before rendering makes an unusable one fail early.
  book.modified = now_utc();
  const fs::path wanted = resolve_export_directory(
      book_dir, export_file_name(content.title, "epub", book.modified), folder);

  book.identifier = new_identifier();
  book.title = trim_unicode(content.title).empty() ? "book" : content.title;
  book.language = content.language;
  book.author = kAuthor;
  book.stylesheet = epub_stylesheet();
  for (size_t i = 0; i < content.sections.size(); ++i) {
    const BookExportSection& section = content.sections[i];
    std::string title = shown_title(section.title, i, content.language);
    std::string body;
    try {
      body = section_export_html(title, section.markdown, ExportTarget::Epub, book.images,
                                 book_texts(content.language));
    } catch (const AppError& e) {
      throw AppError::message("EPUB 导出失败：" + e.text());
    }
    // The page keeps the raw title; the tables of contents call shown_title with the same index
    // and so reach the same fallback as the page itself.
    book.pages.push_back(
        {epub_page_name(i), section.title, epub_page_xhtml(title, content.language, body)});
  }
  // Outside the try blocks, since the errors of ZipBuilder already carry the export prefix.
  std::string bytes = pack_epub(book);

  fs::path path;
  try {
    // The returned path can differ from the wanted one when that name was taken, so the reply
    // reports this one.
    path = write_new_export_file(wanted, bytes);
  } catch (const AppError& e) {
    throw AppError::message("EPUB 导出失败：" + e.text());
  }
  return export_result_json(path, "epub");
}

}  // namespace qv
