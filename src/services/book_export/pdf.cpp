#include "services/book_export/pdf.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/app_error.h"
#include "common/download_place.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "lib/host_context.h"
#include "lib/shell_services.h"
#include "services/book_export/pdf_compact.h"
#include "services/books/book_files.h"
#include "services/storage/data_dir.h"
#include "services/storage/user_dirs.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using sv = std::string_view;

std::atomic<uint64_t> pdf_export_counter{0};

// Where exports print before their file is named: a folder of the host's
// own in the user's cache folder.
fs::path pdf_staging_home() {
  const fs::path base = user_cache_home().value_or(fs::temp_directory_path());
  std::error_code ec;
  fs::create_directories(base / "com.quorvelant.app", ec);
  return base / "com.quorvelant.app" / "exports";
}

// The fonts of the book's language, first those of other systems and then
// this one's: Chinese, Japanese and Korean share characters whose glyphs each
// writes its own way, so a Japanese book is set in a Japanese face. Latin
// text takes "DejaVu Sans"; "WenQuanYi Micro Hei" is the last resort for
// Chinese characters. A PDF embeds the fonts with their characters, so the
// text of the file can be searched and copied.
//
// This system's faces are TrueType ones first, with a bold of their own where
// the face draws a radical and its ideograph with one glyph: the print view
// embeds such a face as a font with its character map, from which the
// compactor tells each glyph as the character the book printed. An OpenType
// face with PostScript outlines (Noto Sans CJK), or a bold made up from a
// regular face, is printed as drawings with no character map, whose radicals
// the compactor can only guess from a table, and it is a font without a name:
// Noto Sans CJK is there only for a character the TrueType face lacks.
struct CjkFonts {
  const char* other_systems;  // the faces of other systems, before "Segoe UI"
  const char* sans;           // this system's faces, before WenQuanYi
  const char* mono;           // this system's monospaced faces
};

const CjkFonts& cjk_fonts(std::string_view language) {
  static const CjkFonts kSimplified{R"("Microsoft YaHei", "PingFang SC")", "", ""};
  static const CjkFonts kTraditional{R"("Microsoft JhengHei", "PingFang TC")",
                                     R"("AR PL UMing TW", "Noto Sans CJK TC", )",
                                     R"("AR PL UMing TW", "Noto Sans Mono CJK TC", )"};
  static const CjkFonts kHongKong{R"("Microsoft JhengHei", "PingFang HK")",
                                  R"("AR PL UMing HK", "Noto Sans CJK HK", )",
                                  R"("AR PL UMing HK", "Noto Sans Mono CJK HK", )"};
  static const CjkFonts kJapanese{R"("Yu Gothic", "Hiragino Sans", "Meiryo")",
                                  R"("MigMix 1P", "Noto Sans CJK JP", )",
                                  R"("MigMix 1M", "Noto Sans Mono CJK JP", )"};
  static const CjkFonts kKorean{R"("Malgun Gothic", "Apple SD Gothic Neo")",
                                R"("NanumGothic", "Noto Sans CJK KR", )",
                                R"("NanumGothicCoding", "NanumGothic", "Noto Sans Mono CJK KR", )"};
  const std::string tag = ascii_lower(trim_unicode(language));
  if (tag.starts_with("ja")) return kJapanese;
  if (tag.starts_with("ko")) return kKorean;
  if (tag.starts_with("zh-hk") || tag.starts_with("zh-mo")) return kHongKong;
  if (tag.starts_with("zh-tw") || tag.starts_with("zh-hant")) return kTraditional;
  return kSimplified;
}

// The rest of the style sheet, after the body's rule.
const char* const kStyleSheet = R"css(
.export-cover { text-align: center; padding: 3.5em 1em 2.5em; border-bottom: 2px solid #e2e8f0; margin-bottom: 2em; page-break-after: always; }
.export-cover-logo-row { display: flex; align-items: center; justify-content: center; gap: 12px; margin-bottom: 1.6em; }
.export-brand-chip { display: inline-flex; align-items: center; gap: 6px; background: #0f172a; color: #f8fafc; padding: 4px 12px; border-radius: 9999px; font-weight: 700; font-size: 11pt; letter-spacing: 0.04em; }
.export-brand-tag { font-size: 9.5pt; color: #64748b; font-weight: 500; }
.export-cover-title { font-size: 24pt; font-weight: 800; margin: 0.2em 0 0.4em; color: #0f172a; line-height: 1.3; }
.export-cover-subtitle { font-size: 11.5pt; color: #475569; margin: 0.5em 0 1.6em; letter-spacing: 0.03em; }
.export-cover-meta { display: flex; flex-wrap: wrap; align-items: center; justify-content: center; gap: 10px; font-size: 9pt; color: #64748b; margin-top: 1.4em; }
.export-cover-meta > span { white-space: nowrap; }
.export-cover-meta .brand-url { color: #2563eb; font-weight: 600; flex-basis: 100%; text-align: center; }
.export-cover-meta .meta-sep:nth-last-child(2) { display: none; }
.meta-sep { color: #cbd5e1; }
.export-toc { padding: 1.5em 0 1.2em; margin-bottom: 2em; page-break-before: always; page-break-after: always; }
.export-toc-header { display: flex; align-items: baseline; justify-content: space-between; border-bottom: 2px solid #111827; padding-bottom: 0.6em; margin-bottom: 1.2em; }
.export-toc-header h2 { font-size: 18pt; margin: 0; color: #111827; letter-spacing: 0.1em; }
.export-toc-meta { font-size: 10pt; color: #64748b; }
.export-toc-list { display: flex; flex-direction: column; gap: 0.65em; }
.export-toc-item { display: flex; align-items: baseline; text-decoration: none; color: #1f2937; font-size: 10.5pt; line-height: 1.5; }
.export-toc-item:hover { color: #2563eb; }
.export-toc-title { font-weight: 500; color: #111827; max-width: 82%; }
.export-toc-leader { flex: 1; border-bottom: 1px dotted #94a3b8; margin: 0 10px; min-width: 15px; }
.export-toc-num { font-family: Consolas, "Cascadia Code", "DejaVu Sans Mono", "WenQuanYi Micro Hei Mono", monospace; font-size: 10pt; color: #64748b; font-weight: 600; }
.export-section { margin-bottom: 2.4em; page-break-before: always; }
.export-section > h2 { font-size: 16pt; color: #111827; margin: 0 0 0.8em; padding-bottom: 0.35em; border-bottom: 2px solid #e5e7eb; page-break-after: avoid; }
.export-body h1, .export-body h2, .export-body h3 { color: #111827; line-height: 1.35; page-break-after: avoid; }
.export-body h1 { font-size: 15pt; margin-top: 1.2em; }
.export-body h2 { font-size: 13pt; margin-top: 1.1em; }
.export-body h3 { font-size: 12pt; margin-top: 1em; }
.export-body p, .export-body li { color: #374151; }
.export-body pre { font-family: Consolas, "Cascadia Code", "DejaVu Sans Mono", "WenQuanYi Micro Hei Mono", monospace; font-size: 9.5pt; background: #f3f4f6; border-radius: 8px; padding: 12px 14px; overflow-x: auto; white-space: pre-wrap; word-break: break-word; page-break-inside: avoid; }
.export-body code { font-family: Consolas, "Cascadia Code", "DejaVu Sans Mono", "WenQuanYi Micro Hei Mono", monospace; font-size: 9.5pt; background: #f3f4f6; border-radius: 4px; padding: 1px 5px; }
.export-body blockquote { border-left: 4px solid #93c5fd; margin: 0.8em 0; padding-left: 14px; color: #4b5563; }
.export-body table { border-collapse: collapse; width: 100%; margin: 1em 0; font-size: 10pt; }
.export-body th, .export-body td { border: 1px solid #e5e7eb; padding: 6px 10px; }
.export-section-footer { display: flex; align-items: center; justify-content: space-between; margin-top: 2.5em; padding-top: 0.8em; border-top: 1px dashed #e2e8f0; font-size: 8.5pt; color: #94a3b8; page-break-inside: avoid; }
.sec-footer-brand { font-weight: 600; color: #64748b; }
.sec-footer-url { color: #2563eb; text-decoration: none; }
.sec-footer-page { font-weight: 500; color: #94a3b8; }
.export-watermark { text-align: center; color: #94a3b8; font-size: 9pt; margin-top: 3em; padding-top: 1.5em; border-top: 1px solid #e2e8f0; page-break-inside: avoid; }
.watermark-content { display: flex; flex-direction: column; gap: 4px; align-items: center; }
.watermark-content a { color: #2563eb; text-decoration: none; font-weight: 600; }
.mermaid-export { margin: 1.2em 0; text-align: center; page-break-inside: avoid; }
.mermaid-export img { max-width: 100%; height: auto; }
.inference { color: #b45309; font-style: italic; }
.export-toc + .export-section { page-break-before: auto; }
.export-running-header { font-size: 8pt; color: #94a3b8; text-align: right; letter-spacing: 0.02em; margin: 0 0 1.2em; }
)css";

std::string style_sheet(std::string_view language) {
  const CjkFonts& fonts = cjk_fonts(language);
  std::string sheet =
      std::string(R"css(
@page { size: A4; margin: 18mm 16mm 20mm; }
* { box-sizing: border-box; }
body { font-family: )css") +
      fonts.other_systems + R"css(, "Segoe UI", "DejaVu Sans", )css" + fonts.sans +
      R"css("WenQuanYi Micro Hei", sans-serif; font-size: 11pt; line-height: 1.65; color: #1f2937; margin: 0; padding: 0; background: #ffffff; })css";
  std::string rest = kStyleSheet;
  const std::string mono = R"("DejaVu Sans Mono", )";
  for (size_t at = rest.find(mono); at != std::string::npos;
       at = rest.find(mono, at + mono.size() + std::strlen(fonts.mono))) {
    rest.insert(at + mono.size(), fonts.mono);
  }
  return sheet + rest;
}

// The margins of the "@page" rule above: the print view takes them from its
// page setup, not from the style sheet.
constexpr PageMargins kPageMargins{18, 16, 20, 16};

// The document may load nothing: its styles are inline and its images are
// embedded data.
constexpr const char* kContentPolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";

std::string two_digits(size_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

// A section brings its own heading when its Markdown starts with "# " or
// "## ".
bool starts_with_own_heading(sv markdown) {
  size_t i = 0;
  while (i < markdown.size()) {
    size_t at = i;
    if (!is_unicode_white_space(next_code_point(markdown, i))) {
      markdown.remove_prefix(at);
      return markdown.starts_with("# ") || markdown.starts_with("## ");
    }
  }
  return false;
}

std::string cover(const std::string& title, size_t sections, const BookTexts& texts) {
  const std::string url = kProductWebAddress;
  return "<header class=\"export-cover\">\n"
         "  <div class=\"export-cover-logo-row\">\n"
         "    <div class=\"export-brand-chip\">\n"
         "      <span class=\"export-brand-icon\">💡</span>\n"
         "      <span class=\"export-brand-name\">Quorvelant</span>\n"
         "    </div>\n"
         "    <span class=\"export-brand-tag\">" +
         escape_html_text(texts.cover_tag) +
         "</span>\n"
         "  </div>\n"
         "  <h1 class=\"export-cover-title\">" +
         title +
         "</h1>\n"
         "  <p class=\"export-cover-subtitle\">" +
         escape_html_text(texts.cover_subtitle) +
         "</p>\n"
         "  <div class=\"export-cover-meta\">\n"
         "    <span class=\"meta-item\">" +
         escape_html_text(fill_text(texts.cover_count, {std::to_string(sections)})) +
         "</span>\n"
         "    <span class=\"meta-sep\">•</span>\n"
         "    <span class=\"meta-item\">" +
         escape_html_text(texts.cover_built_by) +
         "</span>\n"
         "    <span class=\"meta-sep\">•</span>\n"
         "    <span class=\"meta-item brand-url\">" +
         url +
         "</span>\n"
         "  </div>\n"
         "</header>\n";
}

std::string table_of_contents(const std::vector<BookExportSection>& sections,
                              const BookTexts& texts) {
  std::string toc =
      "<nav class=\"export-toc\">\n"
      "  <div class=\"export-toc-header\">\n"
      "    <h2>" +
      escape_html_text(texts.toc_heading) +
      "</h2>\n"
      "    <span class=\"export-toc-meta\">" +
      escape_html_text(fill_text(texts.toc_count, {std::to_string(sections.size())})) +
      "</span>\n"
      "  </div>\n"
      "  <div class=\"export-toc-list\">\n";
  for (size_t i = 0; i < sections.size(); ++i) {
    toc += "    <a href=\"#section-" + std::to_string(i) +
           "\" class=\"export-toc-item\">\n"
           "      <span class=\"export-toc-title\">" +
           escape_html_text(sections[i].title) +
           "</span>\n"
           "      <span class=\"export-toc-leader\"></span>\n"
           "      <span class=\"export-toc-num\">" +
           two_digits(i + 1) +
           "</span>\n"
           "    </a>\n";
  }
  toc += "  </div>\n</nav>\n";
  return toc;
}

std::string section_block(size_t i, const BookExportSection& section, const std::string& title,
                          const MermaidAssetMap& assets, const BookTexts& texts) {
  // A print view of this platform has no page header of its own: each
  // section's first page carries the header line instead.
  std::string block = "<section class=\"export-section\" id=\"section-" + std::to_string(i) +
                      "\">\n  <div class=\"export-running-header\">Quorvelant · " + title +
                      "</div>\n  ";
  if (!starts_with_own_heading(section.markdown)) {
    block += "<h2>" + escape_html_text(section.title) + "</h2>\n  ";
  }
  block += "<div class=\"export-body\">" +
           section_export_html(section.title, section.markdown, ExportTarget::Pdf, assets, texts) +
           "</div>\n"
           "  <div class=\"export-section-footer\">\n"
           "    <span class=\"sec-footer-brand\">" +
           escape_html_text(texts.footer_brand) +
           "</span>\n"
           "    <span class=\"sec-footer-url\">" +
           std::string(kProductWebAddress) +
           "</span>\n"
           "    <span class=\"sec-footer-page\">" +
           escape_html_text(fill_text(texts.footer_page, {std::to_string(i + 1)})) +
           "</span>\n"
           "  </div>\n"
           "</section>\n";
  return block;
}

std::string watermark(const BookTexts& texts) {
  const std::string url = kProductWebAddress;
  return "<footer class=\"export-watermark\">\n"
         "  <div class=\"watermark-content\">\n"
         "    <span>💡 <strong>Quorvelant</strong> · " +
         escape_html_text(texts.watermark_tagline) +
         "</span>\n"
         "    <span>" +
         escape_html_text(texts.watermark_site) + "<a href=\"" + url + "\">" + url +
         "</a></span>\n"
         "  </div>\n"
         "</footer>\n";
}

// One export's meeting point with the shell: the load and the print report
// here, from the GTK thread, while the export's task waits.
struct PrintSignals {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> loaded;  // set once: finished loading, or could not load
  std::string load_failure;
  std::optional<PrintEnd> print_end;
  std::string print_error;
};

AppError pdf_failure(const std::string& text) {
  return AppError::message("PDF 导出失败：" + text);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The printed file with its fonts stored once and cut down; left as printed
// when that cannot be done.
void compact_in_place(const fs::path& printed, std::string_view document) {
  fs::path compacted;
  try {
    compacted = create_export_partial(printed);
  } catch (const AppError&) {
    return;
  }
  std::error_code ec;
  if (compact_printed_pdf(printed, compacted, document) && fs::file_size(compacted, ec) > 0 &&
      !ec) {
    fs::rename(compacted, printed, ec);
  }
  remove_quietly(compacted);
}

}  // namespace

std::string build_pdf_document(const ExportContent& content, const MermaidAssetMap& assets) {
  const std::string title = escape_html_text(content.title);
  const BookTexts& texts = book_texts(content.language);
  std::string body = cover(title, content.sections.size(), texts);
  body += table_of_contents(content.sections, texts);
  for (size_t i = 0; i < content.sections.size(); ++i) {
    body += section_block(i, content.sections[i], title, assets, texts);
  }
  body += watermark(texts);
  return "<!DOCTYPE html>\n<html lang=\"" + escape_html_text(content.language) +
         "\">\n<head>\n"
         "  <meta charset=\"UTF-8\" />\n"
         "  <meta http-equiv=\"Content-Security-Policy\" content=\"" +
         kContentPolicy +
         "\" />\n"
         "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
         "  <title>" +
         title + "</title>\n  <style>" + style_sheet(content.language) +
         "</style>\n</head>\n<body>\n" + body + "\n</body>\n</html>\n";
}

uint64_t take_pdf_export_number() {
  return pdf_export_counter.fetch_add(1);
}

PdfTempFile::PdfTempFile(uint64_t number, const std::string& html, const fs::path& given_base) {
  std::error_code ec;
  fs::path base = given_base.empty() ? fs::temp_directory_path(ec) : given_base;
  if (ec) base = "/tmp";
  // The print view's address must name the file plainly: a web view folds
  // ".." and "." segments of a URL away, which under a link is another place.
  fs::path resolved = fs::canonical(base, ec);
  base = ec ? fs::absolute(base).lexically_normal() : resolved;
  std::string pattern = (base / "quorvelant-export-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw AppError::io_errno(errno);
  folder_ = pattern;
  path_ = folder_ / ("quorvelant-export-" + std::to_string(::getpid()) + "-" +
                     std::to_string(number) + ".html");
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    remove();
    throw AppError::io_errno(err);
  }
  if (export_step_probe) export_step_probe(ExportStep::WritingDocument);
  const char* p = html.data();
  size_t left = html.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      remove();
      throw AppError::io_errno(err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    remove();
    throw AppError::io_errno(err);
  }
}

PdfTempFile::~PdfTempFile() {
  remove();
}

void PdfTempFile::remove() {
  if (!path_.empty()) remove_quietly(path_);
  if (!folder_.empty()) remove_quietly(folder_);
}

std::string file_url(const fs::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char ch : absolute.native()) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

nlohmann::ordered_json export_book_pdf(HostContext& host, const std::string& book_path,
                                       const std::optional<BookExportInput>& input,
                                       const std::optional<std::string>& custom_dir,
                                       const PdfTimings& timings) {
  const std::optional<std::string> folder = choose_export_directory(host, custom_dir);
  const fs::path book_dir = resolve_book_dir(book_path);
  ensure_book_subdirs(book_dir);
  const ExportContent content = resolve_export_content(book_dir, input);
  const MermaidAssetMap assets = build_asset_map(input, /*decode=*/false);
  const fs::path wanted =
      resolve_export_directory(book_dir, export_file_name(content.title, "pdf", now_utc()), folder);

  std::string document;
  try {
    document = build_pdf_document(content, assets);
  } catch (const AppError& e) {
    throw pdf_failure(e.text());
  }
  const uint64_t number = take_pdf_export_number();
  const std::string label = "pdf-export-" + std::to_string(number);

  // The document and the printed file are made in a locked folder of the
  // host's own, never in the export folder: only the whole file is given a
  // name there. A folder a killed export left is swept by a later one.
  const fs::path staging_home = pdf_staging_home();
  sweep_download_staging(staging_home);
  std::optional<DownloadStaging> staging;
  std::optional<PdfTempFile> temp;
  try {
    staging.emplace(staging_home);
    temp.emplace(number, document, staging->folder());
  } catch (const AppError& e) {
    throw pdf_failure("无法写入导出 HTML：" + e.detail());
  }
  const std::string url = file_url(temp->path());

  const fs::path partial = staging->folder() / "printed.pdf";
  auto give_up = [&](const std::string& text) { return pdf_failure(text); };

  ShellServices* shell = host.shell;
  if (!shell) throw give_up("无法创建 PDF 导出视图：没有可用的桌面窗口环境");
  auto signals = std::make_shared<PrintSignals>();
  try {
    shell->open_print_window(label, url, [signals](bool loaded, const std::string& failure) {
      std::lock_guard lock(signals->mu);
      if (signals->loaded) return;
      signals->loaded = loaded;
      signals->load_failure = failure;
      signals->cv.notify_all();
    });
  } catch (const AppError& e) {
    throw give_up("无法创建 PDF 导出视图：" + e.text());
  }
  // From here on the window goes away (and the document with it) whatever
  // happens.
  auto close_window = [&] {
    shell->close_print_window(label);
    temp->remove();
  };
  {
    std::unique_lock lock(signals->mu);
    signals->cv.wait_for(lock, timings.load, [&] { return signals->loaded.has_value(); });
    if (!signals->loaded.value_or(false)) {
      // No answer in time is a timeout; a page that could not be loaded (or
      // a window that went away) says why.
      const std::string failure = signals->loaded ? "无法加载导出 HTML：" + signals->load_failure
                                                  : std::string("PDF 导出超时：文档未能完成加载。");
      lock.unlock();
      close_window();
      throw give_up(failure);
    }
  }
  std::this_thread::sleep_for(timings.pause);
  try {
    shell->print_window_to_pdf(label, partial.string(), kPageMargins,
                               [signals](PrintEnd end, const std::string& error) {
                                 std::lock_guard lock(signals->mu);
                                 if (signals->print_end) return;
                                 signals->print_end = end;
                                 signals->print_error = error;
                                 signals->cv.notify_all();
                               });
  } catch (const AppError& e) {
    close_window();
    throw give_up("无法访问 PDF 导出视图：" + e.text());
  }
  std::optional<std::string> failure;
  {
    std::unique_lock lock(signals->mu);
    signals->cv.wait_for(lock, timings.print, [&] { return signals->print_end.has_value(); });
    PrintEnd end = signals->print_end.value_or(PrintEnd::Abandoned);
    if (end == PrintEnd::Failed) failure = "PDF 导出失败：" + signals->print_error;
    if (end == PrintEnd::Abandoned) failure = "PDF 写入超时。";
  }
  close_window();
  if (failure) throw give_up(*failure);
  compact_in_place(partial, document);
  fs::path published;
  try {
    published = move_export_file(partial, wanted);
  } catch (const AppError& e) {
    throw pdf_failure(e.text());
  }
  return export_result_json(published, "pdf");
}

}  // namespace qv
