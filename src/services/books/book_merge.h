// Merging a book into one Markdown file, "full-book.md", and publishing a copy
// of it inside the project ("<project>/.quorvelant/books" with its list
// "index.json").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/time_util.h"
#include "services/books/book_files.h"

namespace qv {

struct FrontMatterTexts {
  std::string preface;
  std::string prerequisites_appendix;
  std::string glossary_appendix;
  std::string about_project;
};

struct MergedBook {
  std::filesystem::path full_book_file;
  size_t chapter_count = 0;
};

// The separator the reader splits the merged book on.
inline constexpr std::string_view kChapterBreak = "<!-- chapter-break -->";

// The merged text: the preface, then the prerequisites appendix, every chapter
// as "## {heading} {title}" followed by its file's text, the glossary
// appendix and the about-the-project text; every part after the preface is
// opened by the chapter-break line, parts are joined by a blank line, blank
// front-matter texts are left out and the others trimmed. The heading is the
// book language's chapter label ("第 {order} 章" for a Chinese book and a book
// without a language, "Chapter {order}" for an English one). Fails with
// merged_book_too_large, reading no further, once it would be longer than
// kMaxMergedBookBytes.
std::string merge_book_text(const std::filesystem::path& book_dir, const FrontMatterTexts& front,
                            size_t* chapter_count);

// True when `merged` holds every one of `chapters` (read_book_chapters of
// `book_dir`), in order, as merge_book_text writes it: a merged text made
// before a chapter changed, or kept when a later merge was refused, does not.
bool merged_text_holds_chapters(const std::filesystem::path& book_dir, std::string_view merged,
                                const std::vector<BookChapterEntry>& chapters);

// Merges the resolved book folder `book_dir` at time `now`:
//  1. writes "full-book.md" (failures fail the call);
//  2. when the meta's `sourcePath` is a folder, writes the copy
//     "{slug of title}_{YYYYMMDD}.md" into <project>/.quorvelant/books and
//     replaces the book's entry of "index.json". Nothing there is written
//     through a link: a link standing for a folder, the copy or the list is
//     reported on standard error as "Failed to create .quorvelant/books in
//     project: {}" and the copy is skipped. A list that cannot be read is
//     moved aside to "index.json.unreadable-{time}", never overwritten. When
//     the day's name belongs to another book of the same title, the copy's
//     name carries the first characters of this book's id. Other failures of
//     the copy are ignored;
//  3. stores `reading_path` as the outline's `readingPath` (failures fail the
//     call);
//  4. asks for a knowledge-index rebuild.
MergedBook merge_full_book(const std::filesystem::path& book_dir, const FrontMatterTexts& front,
                           const std::vector<std::string>& reading_path, SystemTime now);

}  // namespace qv
