// Rebuilds of a book's knowledge index, one at a time per book, off the
// command thread. The book store asks for one after a chapter is saved, after
// a book is merged and when a generation run reaches "done"; the command that
// asked has already succeeded on its own account, so a failed background
// rebuild is dropped. The rebuild and ensure commands go through the same
// queue and wait for their result.
//
// A request that arrives while the book's rebuild runs is coalesced: all such
// requests share one further run, made with the source folder of the last of
// them. Thread-safe; requests may come from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "services/knowledge/knowledge_files.h"

namespace qv {

// Queues a rebuild of the index of the book in `book_dir`, from its chapters
// and the source folder named in its meta.json, and returns at once.
void request_knowledge_rebuild(const std::filesystem::path& book_dir);

// Queues a rebuild with the given source folder (none: the book's own). The
// future holds the result of the run that serves the request, or its
// AppError.
std::future<KnowledgeBuildResult> queue_knowledge_rebuild(
    const std::filesystem::path& book_dir, const std::optional<std::string>& source_path);

// queue_knowledge_rebuild, waiting for the result.
KnowledgeBuildResult rebuild_knowledge_index_now(const std::filesystem::path& book_dir,
                                                 const std::optional<std::string>& source_path);

// The counts of the stored index, with `rebuilt` false. When the book has no
// fact map yet, or the fact map, the symbol index or the file index cannot be
// read, builds the index instead (as rebuild_knowledge_index_now) and answers
// that build's result.
KnowledgeBuildResult ensure_knowledge_index(const std::filesystem::path& book_dir,
                                            const std::optional<std::string>& source_path);

// Where rebuilds run: the host installs its pool for blocking work here when
// it starts and removes it (null) when it stops. Without one, a rebuild runs
// at once on the thread that asked.
using KnowledgeRebuildExecutor = std::function<void(std::function<void()>)>;
void set_knowledge_rebuild_executor(KnowledgeRebuildExecutor executor);

// Waits until no rebuild runs or waits to run (at shutdown, and for tests).
void wait_for_knowledge_rebuilds();

}  // namespace qv
