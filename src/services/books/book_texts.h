// The texts that the exported files (PDF, EPUB, notes Markdown) add around a
// book's own content, one table per book language. A book written in English
// is exported with English headings, footers and labels; the book's content
// itself is never touched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/time_util.h"

namespace qv {

// Each text is used as it stands; "{}" marks where a value goes (see
// fill_text). Counts are written as labels ("Sections: 7") so that they read
// right for every number in every language.
struct BookTexts {
  std::string_view language;  // the table's own tag

  // PDF cover, contents, section footers and closing watermark.
  std::string_view cover_tag;
  std::string_view cover_subtitle;
  std::string_view cover_count;  // {} = number of sections
  std::string_view cover_built_by;
  std::string_view toc_heading;
  std::string_view toc_count;  // {} = number of sections
  std::string_view footer_brand;
  std::string_view footer_page;  // {} = section number
  std::string_view watermark_tagline;
  std::string_view watermark_site;  // followed by the web address

  // Both formats.
  std::string_view inference;        // the label of an inferred passage
  std::string_view diagram_alt;      // the text of a diagram image
  std::string_view section_title;    // {} = position, for a section without a heading
  std::string_view chapter_heading;  // {} = chapter order, followed by a blank and the title

  // EPUB.
  std::string_view epub_watermark;  // after "Quorvelant · "
  std::string_view epub_toc;

  // Notes Markdown.
  std::string_view notes_default_title;
  std::string_view notes_heading;  // {} = book title
  std::string_view notes_meta;     // {} = export time, {} = number of notes
  std::string_view notes_empty;
  std::string_view notes_uncategorized;
  std::string_view notes_item;  // {} = number within the chapter
  std::string_view notes_quote;
  std::string_view notes_comment;
  std::string_view notes_recorded;  // {} = time the note was taken

  // A time in UTC as the language writes it (a strftime format with glibc's
  // "%-d" for a day without padding); the Chinese form is "2026-03-12 10:00:00 UTC".
  const char* time_format;
};

// The table of a book language: the exact tag (any case), else the table of
// its script or primary language ("zh-HK" and "zh-Hant" read Traditional
// Chinese, "de-AT" German), else English. An empty tag reads Simplified
// Chinese, the language of books written before the language was recorded.
const BookTexts& book_texts(std::string_view language);

// `t` written in UTC with the time format of `language`'s table.
std::string format_book_time(SystemTime t, std::string_view language);

// A time stamp as the host and the interface store it (RFC 3339: "2026-03-12T10:00:00Z",
// "…T10:00:00.123456789+00:00", "…+02:00") written in UTC with the time format of
// `language`'s table; a text that is no such time is answered unchanged.
std::string format_book_time_text(std::string_view stamp, std::string_view language);

// `pattern` with each "{}" replaced by the next value, in order; a "{}"
// without a value stays as it is.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

// The `bookLanguage` text of the book folder's "meta.json"; empty when there
// is none or the file cannot be read.
std::string book_meta_language(const std::filesystem::path& book_dir);

}  // namespace qv
