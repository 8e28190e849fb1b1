// The export's conversion of one section's Markdown into an HTML fragment,
// shared by the PDF and the EPUB: the chapter markers are resolved (the
// inference marker, fact citations, diagram placeholders), the Markdown is
// rendered (CommonMark with tables and strikethrough), and the result is made
// safe and well-formed for the target document.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "services/books/book_texts.h"

namespace qv {

enum class ExportTarget { Pdf, Epub };

// Diagram id -> image. For the PDF the PNG as standard base64 text, for the
// EPUB the decoded PNG bytes; the conversion only asks whether an id is
// present (and, for the PDF, embeds the text).
using MermaidAssetMap = std::map<std::string, std::string>;

// The longest section Markdown an export converts: far beyond any chapter,
// and small enough that converting it never runs the host out of memory.
inline constexpr size_t kMaxExportSectionBytes = size_t{16} << 20;

// What a section that could not be converted fails with.
inline constexpr std::string_view kSectionNotConverted = "章节内容无法转换（内存不足）";

// One section's Markdown as an HTML fragment; the inference label and the
// diagrams' image text come from the book language's texts. A section longer
// than kMaxExportSectionBytes fails with "章节过大，无法导出（{} MB，每节最多
// 16 MB）", one that cannot be converted whole with kSectionNotConverted:
// an export never goes on with a section left empty.
std::string markdown_to_export_html(std::string_view markdown, ExportTarget target,
                                    const MermaidAssetMap& assets,
                                    const BookTexts& texts = book_texts("zh-CN"));

// markdown_to_export_html for the section titled `title`; a failure names the
// section: "章节「{title}」：{reason}".
std::string section_export_html(std::string_view title, std::string_view markdown,
                                ExportTarget target, const MermaidAssetMap& assets,
                                const BookTexts& texts);

// "&", "<", ">" and '"' as entities (in that order); the apostrophe stays.
std::string escape_html_text(std::string_view text);

// Appends the entity of "&", "<", ">" or '"' and answers true; false (and
// nothing appended) for any other character.
bool append_html_entity(std::string& out, char c);

// The path inside an EPUB of the image of diagram `id`.
std::string epub_image_path(std::string_view id);

}  // namespace qv
