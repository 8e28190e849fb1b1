// The list of a project's browsable files (source, configuration and
// documentation), walked with the same exclusions and filter as the scanner,
// with the entry files of the project: known by name, else (as the scan
// does) a C, C++ or Java file of its own that defines main, which only a few
// files are read to find.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace qv {

struct ProjectFileList {
  std::vector<std::string> files;  // relative, '/' separators, byte order
  uint32_t file_count = 0;         // files the walk counted
  bool truncated = false;          // a listable file did not fit into `files`
  std::vector<std::string> entry_files;
  std::optional<std::string> warning;
};

struct ListingLimits {
  uint32_t max_counted = 400000;  // the walk stops at the first file beyond it
  size_t max_listed = 50000;
  size_t max_entry_files = 10;
  // Files read to find a program's main when no entry file of the project's
  // own is known by name, and how much of each.
  size_t max_program_reads = 64;
  uint64_t max_program_bytes = 1 << 20;
};

// Lists `source_path` (used as given). Throws AppError::message "Not a
// directory: {}" when it is not an existing folder.
ProjectFileList list_project_files_walk(const std::string& source_path,
                                        const std::vector<std::string>& excluded_paths,
                                        const ListingLimits& limits = {});

// {"files", "fileCount", "truncated", "entryFiles", "warning"}, in that order.
nlohmann::ordered_json project_file_list_to_json(const ProjectFileList& list);

}  // namespace qv
