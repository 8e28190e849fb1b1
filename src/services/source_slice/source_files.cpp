#include "services/source_slice/source_files.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "common/app_error.h"
#include "services/scanner/source_text.h"
#include "services/source_slice/project_files.h"

namespace qv {

namespace fs = std::filesystem;

SourceFileView read_source_file(const std::string& source_path, const std::string& file_path) {
  ResolvedSourceFile file = resolve_source_file(source_path, file_path);
  SourceFileView view;
  view.content = read_text_file(file.absolute);
  view.totalLines = static_cast<uint32_t>(split_lines(view.content).size());
  view.language = source_language_id(file.absolute.string());
  view.symbols = extract_symbols(view.content, file.relative);
  view.path = std::move(file.relative);
  return view;
}

SourceSnippet read_source_snippet(const std::string& source_path, const std::string& file_path,
                                  uint32_t start_line, uint32_t end_line) {
  ResolvedSourceFile file = resolve_source_file(source_path, file_path);
  std::vector<std::string> lines = split_lines(read_text_file(file.absolute));
  const size_t first = start_line == 0 ? 0 : start_line - 1;
  if (first >= lines.size()) {
    throw AppError::message("Invalid start line: " + std::to_string(start_line));
  }
  const size_t last = std::min<size_t>(end_line, lines.size());
  const size_t stop = std::max(last, first + 1);
  SourceSnippet snippet;
  snippet.content = join_lines(std::vector<std::string>(
      lines.begin() + static_cast<ptrdiff_t>(first), lines.begin() + static_cast<ptrdiff_t>(stop)));
  snippet.startLine = start_line;
  snippet.endLine = static_cast<uint32_t>(last);
  snippet.language = source_language_id(file.absolute.string());
  snippet.path = std::move(file.relative);
  return snippet;
}

KeyFileValidation validate_key_files(const std::string& source_path,
                                     const std::vector<std::string>& key_files) {
  std::error_code ec;
  if (!fs::is_directory(source_path, ec) || ec) {
    throw AppError::message("Not a directory: " + source_path);
  }
  KeyFileValidation out;
  std::unordered_set<std::string> seen_valid, seen_invalid;
  for (std::string entry : key_files) {
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (!project_regular_file(source_path, entry).empty()) {
      if (seen_valid.insert(entry).second) out.valid.push_back(entry);
    } else if (seen_invalid.insert(entry).second) {
      out.invalid.push_back(entry);
    }
  }
  return out;
}

Json to_json(const SourceFileView& view) {
  return Json{{"path", view.path},
              {"totalLines", view.totalLines},
              {"content", view.content},
              {"language", view.language},
              {"symbols", symbols_to_json(view.symbols)}};
}

Json to_json(const SourceSnippet& snippet) {
  return Json{{"path", snippet.path},
              {"startLine", snippet.startLine},
              {"endLine", snippet.endLine},
              {"content", snippet.content},
              {"language", snippet.language}};
}

Json to_json(const KeyFileValidation& validation) {
  return Json{{"valid", validation.valid}, {"invalid", validation.invalid}};
}

}  // namespace qv
