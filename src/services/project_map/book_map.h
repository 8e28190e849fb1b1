// The map a written book gives without a language model ("book-heuristic"):
// one module per outline chapter, their layers, a learning path from the
// book's reading path (or, without one, through the chapters' dependencies),
// the glossary's concepts, and key functions from the book's knowledge index
// ranked by how many facts cite them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "services/project_map/project_map.h"

namespace qv {

// Builds the map of the book folder `book_dir` stamped `built_at`, reading
// "meta.json", "outline.json" and "glossary.json" (their errors, in that
// order, fail the build) and, when they read, the knowledge folder's
// "book-links.json", "fact-map.json" and "symbol-index.json". Values of the
// wrong JSON type count as absent. Writes nothing.
ProjectMap book_project_map(const std::filesystem::path& book_dir, std::string built_at);

// Builds the map of the book `book_path` names, stamped with the current
// time, stores it as the book's "project-map.json" (a failure fails the
// build) and, when the book's "meta.json" names its `sourcePath`, as that
// source's copy (a failure there is ignored). Fails with "Book path not found:
// {}" when the text names no book folder.
ProjectMap build_book_project_map(std::string_view book_path);

// The map of the book `book_path` names: its stored copy when that reads,
// else a freshly built one (build_book_project_map).
ProjectMap load_book_project_map(std::string_view book_path);

}  // namespace qv
