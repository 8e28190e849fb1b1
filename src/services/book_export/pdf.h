// The PDF export: one self-contained HTML document (cover, table of contents,
// the sections, a closing watermark, its style sheet and the diagrams as
// embedded PNG data), written to a private temporary file and printed to A4
// by a hidden print view of the shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "services/book_export/export_content.h"

namespace qv {

struct HostContext;

// The product's web address, shown in the document.
inline constexpr const char* kProductWebAddress = "https://quorvelant.app";

// The whole document.
std::string build_pdf_document(const ExportContent& content, const MermaidAssetMap& assets);

// How long an export waits for the page to load, pauses before printing, and
// waits for the printed file.
struct PdfTimings {
  std::chrono::milliseconds load{30000};
  std::chrono::milliseconds pause{300};
  std::chrono::milliseconds print{120000};
};

// The next export number of this process (0 first): it names the print
// window "pdf-export-{n}" and the temporary file, so concurrent exports never
// share either.
uint64_t take_pdf_export_number();

// The temporary document of export `number`: "quorvelant-export-{pid}-{n}.html"
// in a private folder (mode 0700) of the system's temporary folder, created
// with mode 0600 and never over an existing file. Removed with its folder by
// the destructor. Throws AppError::Io.
class PdfTempFile {
 public:
  // `base`: the folder to make the private folder in, instead of the
  // system's temporary folder.
  PdfTempFile(uint64_t number, const std::string& html, const std::filesystem::path& base = {});
  ~PdfTempFile();
  PdfTempFile(const PdfTempFile&) = delete;
  PdfTempFile& operator=(const PdfTempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Removes the file and its folder now (failures are ignored).
  void remove();

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// "file://" and the absolute path with every byte but unreserved ones and
// "/" percent-encoded.
std::string file_url(const std::filesystem::path& absolute);

// The command after its arguments were read: the shared steps, the document,
// the print through `host.shell`, and the file put in place. The document
// and the printed file lie in a locked folder of the user's cache folder
// ("com.quorvelant.app/exports"), removed when the export ends; the export
// folder gets nothing but the whole file, under its name (an export killed
// at any step leaves nothing there, and a later export sweeps what it left
// in the cache folder). Answers
// {exportPath, format: "pdf"}; failures of the printing steps read
// "PDF 导出失败：{}".
nlohmann::ordered_json export_book_pdf(HostContext& host, const std::string& book_path,
                                       const std::optional<BookExportInput>& input,
                                       const std::optional<std::string>& custom_dir,
                                       const PdfTimings& timings = {});

}  // namespace qv
