// Building a book's knowledge index from its chapters, its outline and its
// project's source folder. A build always starts from nothing: it reads every
// chapter and every cited or key file anew and replaces all five index files
// together.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/knowledge/knowledge_files.h"

namespace qv {

// Builds the index of the book folder `book_dir` (already checked by the
// caller's book-path rule). The source folder is `source_path` when given,
// else the `sourcePath` of the book's meta.json; a blank one counts as none,
// and without one every file has 0 lines, language "text" and no symbols.
// Only files inside the source folder are read: a path that leads out of it
// counts as a missing file.
//
// Fails with "Book path not found: {}" when `book_dir` is no folder, with the
// chapters' read error, or with an IO error while writing; the five files are
// staged first and swapped in together, so a failed build leaves the previous
// index whole and readers that take the book's knowledge lock never see a mix.
KnowledgeBuildResult build_knowledge_index(const std::filesystem::path& book_dir,
                                           const std::optional<std::string>& source_path);

// The blocks of a chapter: the text cut at every "\n\n", each piece trimmed of
// Unicode white space, empty pieces dropped.
std::vector<std::string> chapter_blocks(std::string_view text);

// The facts of one chapter (its markers in text order, with paragraph and
// context snippet).
std::vector<FactMapEntry> chapter_facts(const std::string& chapter_id,
                                        const std::string& chapter_title, std::string_view content);

// A file's number of lines as the index counts them: its line feeds, plus one
// when anything follows the last one (a lone carriage return included).
uint32_t index_line_count(std::string_view text);

}  // namespace qv
