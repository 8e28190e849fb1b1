/*
 * Reads sources for display and turns the results into JSON. Both readers resolve the path first;
 * one decodes the whole file and takes the line count and symbols from that text, the other pulls
 * lines one by one and stops at the end of the range. The key-file check opens the project folder
 * once and tests each path against it.
 */
#include "services/source_slice/source_files.h"

#include <algorithm>
#include <unordered_set>

#include "common/app_error.h"
#include "services/scanner/source_text.h"
#include "services/source_slice/project_files.h"

namespace qv {

SourceFileView read_source_file(const std::string& source_path, const std::string& file_path) {
  ResolvedSourceFile file = resolve_source_file(source_path, file_path);
  SourceFileView view;
  view.content = read_source_text(file);
  view.totalLines = static_cast<uint32_t>(count_split_lines(view.content));
  view.language = source_language_id(file.absolute.string());
  view.symbols = extract_symbols(view.content, file.relative);
  // The relative path is moved out last because extract_symbols above still reads it.
  view.path = std::move(file.relative);
  return view;
}

SourceSnippet read_source_snippet(const std::string& source_path, const std::string& file_path,
                                  uint32_t start_line, uint32_t end_line) {
  ResolvedSourceFile file = resolve_source_file(source_path, file_path);
  // Read up to the lines asked for and no further: the lines before the
  // start are passed over, and the file's length matters only below the end.
  SourceLines lines(file.fd.get(), file.relative);
  const uint64_t first = start_line == 0 ? 0 : start_line - 1;
  const uint64_t stop_at = std::max<uint64_t>(end_line, first + 1);
  std::string content, line;
  uint64_t count = 0;
  for (; count < stop_at; ++count) {
    if (!lines.next(count < first ? nullptr : &line)) break;
    if (count < first) continue;
    // Testing the count instead of empty content keeps the line break after a blank first line.
    if (count > first) content += '\n';
    if (content.size() + line.size() > kMaxOpenFileBytes) {
      throw file_too_large(file.relative, lines.file_size());
    }
    content += line;
  }
  if (first >= count) {
    throw AppError::message("Invalid start line: " + std::to_string(start_line));
  }
  SourceSnippet snippet;
  snippet.content = std::move(content);
  snippet.startLine = start_line;
  snippet.endLine = static_cast<uint32_t>(std::min<uint64_t>(end_line, count));
  snippet.language = source_language_id(file.absolute.string());
  snippet.path = std::move(file.relative);
  return snippet;
}

KeyFileValidation validate_key_files(const std::string& source_path,
                                     const std::vector<std::string>& key_files) {
  const ContainedFolder project = open_project_folder(source_path);
  KeyFileValidation out;
  std::unordered_set<std::string> seen_valid, seen_invalid;
  for (std::string entry : key_files) {
    // Done on a copy and before the check, so the lookup gets forward slashes and both spellings
    // of a path count as one entry.
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (is_project_file(project, entry)) {
      if (seen_valid.insert(entry).second) out.valid.push_back(entry);
    } else if (seen_invalid.insert(entry).second) {
      out.invalid.push_back(entry);
    }
  }
  return out;
}

nlohmann::ordered_json to_json(const SourceFileView& view) {
  return nlohmann::ordered_json{{"path", view.path},
                                {"totalLines", view.totalLines},
                                {"content", view.content},
                                {"language", view.language},
                                {"symbols", symbols_to_json(view.symbols)}};
}

nlohmann::ordered_json to_json(const SourceSnippet& snippet) {
  return nlohmann::ordered_json{{"path", snippet.path},
                                {"startLine", snippet.startLine},
                                {"endLine", snippet.endLine},
                                {"content", snippet.content},
                                {"language", snippet.language}};
}

nlohmann::ordered_json to_json(const KeyFileValidation& validation) {
  // Vectors become arrays, so an empty list is written as [] and not as null.
  return nlohmann::ordered_json{{"valid", validation.valid}, {"invalid", validation.invalid}};
}

}  // namespace qv
