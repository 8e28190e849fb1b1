// The EPUB export: one XHTML page per section, the diagrams as PNG files and
// a stylesheet, packed as an EPUB 3 container (with the NCX table of contents
// that older readers use) and written into the export folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/time_util.h"
#include "services/book_export/export_content.h"

namespace qv {

// One page of the book as the package holds it.
struct EpubPage {
  std::string file_name;  // "section-00.xhtml"
  std::string title;      // plain text
  std::string xhtml;
};

struct EpubBook {
  std::string identifier;  // "urn:uuid:…"
  std::string title;
  std::string language;
  std::string author;
  SystemTime modified;
  std::string stylesheet;
  MermaidAssetMap images;  // id -> PNG bytes
  std::vector<EpubPage> pages;
};

// The container's bytes: "mimetype" first and stored, then META-INF, the
// stylesheet, the images, the pages, the package document, the NCX and the
// navigation document. Fails with "EPUB 导出失败：{}".
std::string pack_epub(const EpubBook& book);

// "section-{index:02}.xhtml".
std::string epub_page_name(size_t index);

// The page of one section: the fixed XHTML frame around its HTML.
std::string epub_page_xhtml(const std::string& title, const std::string& language,
                            const std::string& body_html);

// The stylesheet of every page.
const std::string& epub_stylesheet();

// The whole export after the arguments were read: content, diagrams, file
// name, folder, package and file; runs on the blocking pool. Answers
// {exportPath, format: "epub"}.
nlohmann::ordered_json build_epub(const std::filesystem::path& book_dir,
                                  const std::optional<std::string>& folder,
                                  const std::optional<BookExportInput>& input);

}  // namespace qv
