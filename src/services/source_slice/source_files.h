// Reading project sources for the user interface: a whole file with its
// symbols, a range of lines, and a check of key-file paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "services/symbols/symbols.h"

namespace qv {

struct SourceFileView {
  std::string path;  // relative path as resolved
  uint32_t totalLines = 0;
  std::string content;  // the whole decoded file, line ends as in the file
  std::string language;
  std::vector<SourceSymbol> symbols;
};

struct SourceSnippet {
  std::string path;
  uint32_t startLine = 0;  // as requested
  uint32_t endLine = 0;    // the requested end clamped to the file
  std::string content;     // lines joined with "\n"
  std::string language;
};

struct KeyFileValidation {
  std::vector<std::string> valid;
  std::vector<std::string> invalid;
};

// Fails with the resolution's AppError or the read's Io error.
SourceFileView read_source_file(const std::string& source_path, const std::string& file_path);

// Lines startLine..endLine (1-based, inclusive). At least the start line is
// given; the end is clamped to the file. Fails with "Invalid start line: {}"
// when the start lies beyond the last line.
SourceSnippet read_source_snippet(const std::string& source_path, const std::string& file_path,
                                  uint32_t start_line, uint32_t end_line);

// Sorts key-file paths into those that name a regular file of the project
// where they are written and the others, each once, in order of first
// appearance. Fails with "Not a directory: {}" when the root is no folder.
KeyFileValidation validate_key_files(const std::string& source_path,
                                     const std::vector<std::string>& key_files);

nlohmann::ordered_json to_json(const SourceFileView& view);
nlohmann::ordered_json to_json(const SourceSnippet& snippet);
nlohmann::ordered_json to_json(const KeyFileValidation& validation);

}  // namespace qv
