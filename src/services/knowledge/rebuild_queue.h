// Background rebuilds of a book's knowledge index. The book store asks for one
// after a chapter is saved, after a book is merged and when a generation run
// reaches "done"; the command that asked has already succeeded on its own
// account, so a failed rebuild is dropped.
#pragma once

#include <filesystem>

namespace qv {

// Queues a rebuild of the index of the book in `book_dir`, from its chapters
// and the source folder named in its meta.json, and returns at once.
void request_knowledge_rebuild(const std::filesystem::path& book_dir);

}  // namespace qv
