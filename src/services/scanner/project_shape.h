// What a scan says about a project beyond its counts: the technologies it is
// built with, its directory tree and core modules, its dependencies and
// previews of its most important source files. None of these fail: what
// cannot be read contributes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/scanner/exclusion.h"

namespace qv {

struct LanguageStat {
  std::string language;
  uint32_t file_count = 0;
  uint64_t line_count = 0;
};

struct FileSummary {
  std::string path;
  uint64_t line_count = 0;
  std::string preview;
};

// A large source file that may be previewed.
struct CoreFileCandidate {
  std::string path;
  uint64_t line_count = 0;
  std::string text;
};

// The last component of a folder path as a plain name ("." components are
// ignored); "" when there is none (the file-system root, "..") or it is not
// UTF-8.
std::string folder_display_name(const std::filesystem::path& root);

// Labels from marker files in the root ("Node.js", "Rust", ...), sorted,
// without duplicates.
std::vector<std::string> detect_tech_stack(const std::filesystem::path& root);

// The folder three levels deep, one indented line per entry not excluded; the
// first line is the folder's name ("project" when it has none).
std::string build_directory_tree(const std::filesystem::path& root, const ExclusionSet& set);

// Top-level names holding at least 3 counted files, minus a fixed list, sorted.
std::vector<std::string> select_core_modules(
    const std::map<std::string, uint32_t>& top_level_counts);

// Up to 12 dependency names from package.json, Cargo.toml, go.mod and
// requirements.txt in the root, in the order found.
std::vector<std::string> collect_dependency_names(const std::filesystem::path& root);

std::string build_dependency_summary(const std::vector<std::string>& dependencies,
                                     const std::vector<std::string>& core_modules,
                                     const std::vector<std::string>& entry_files,
                                     const std::vector<LanguageStat>& languages);

// Up to 8 previews: entry files first, then the largest files that are not
// tests, specs or declaration files. `pool` is ordered by line count, largest
// first.
std::vector<FileSummary> select_core_files(const std::vector<CoreFileCandidate>& pool,
                                           const std::vector<std::string>& entry_files);

// Up to 36 lines of a file, after its opening block of comments and imports.
std::string build_file_preview(const std::string& text);

}  // namespace qv
