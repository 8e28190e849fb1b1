// Reading the sources of a project: resolving a project-relative path as a
// user or a language model wrote it, decoding a file of any encoding into
// text, cutting text into lines, and naming a file's highlighter language.
//
// All functions are plain and keep no state; they run on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/app_error.h"

#include "services/scanner/classify.h"     // language_for_path, is_source_file, ...
#include "services/scanner/text_decode.h"  // decode_text_bytes

namespace qv {

struct ResolvedSourceFile {
  // The file on disk: the root joined with the relative path, or the path the
  // name search found.
  std::filesystem::path absolute;
  // The project-relative path reported back to the user interface ('/'
  // separators, no leading "./").
  std::string relative;
};

// Trims white space, turns '\' into '/' and removes every leading "./".
std::string normalize_source_path(std::string_view rel);

// Every file of a project folder by its name, for the search by name of many
// paths in one call (the fact markers of a chapter): the folder is walked
// once, on the first lookup, the way find_files_by_name walks it.
class ProjectNameIndex {
 public:
  explicit ProjectNameIndex(std::filesystem::path root) : root_(std::move(root)) {}

  // The files whose name equals `wanted` with ASCII letters compared without
  // case, in the order find_files_by_name finds them. Throws the walk's error
  // (on every lookup once it failed).
  const std::vector<std::filesystem::path>& find(std::string_view wanted);

 private:
  std::filesystem::path root_;
  bool built_ = false;
  std::optional<AppError> error_;
  std::unordered_map<std::string, std::vector<std::filesystem::path>> by_name_;
};

// Resolves `rel` (as the caller received it) inside the project folder `root`:
// the file itself when it exists there, else the one file of that name (ASCII
// case ignored) found anywhere in the project outside "target", ".git" and
// "node_modules". Paths stay inside the project: an absolute path, a ".."
// component or a link leading out of the folder is not found.
// Throws AppError::message with "File not found: {rel}", "Ambiguous file path:
// {rel} (matches: {a}, {b})" or the error of the name search.
// With `index` (built for the same root), the search by name uses it.
ResolvedSourceFile resolve_source_file(const std::filesystem::path& root, std::string_view rel,
                                       ProjectNameIndex* index = nullptr);

// Appends to `out` every file below `dir` whose name equals `wanted` with ASCII
// letters compared without case, depth first in listing order. Folders named
// "target", ".git" and "node_modules" and links to folders are not entered.
// Throws AppError::message "Failed to read directory {}: {}" or "Failed to read
// directory entry in {}: {}".
void find_files_by_name(const std::filesystem::path& dir, std::string_view wanted,
                        std::vector<std::filesystem::path>& out);

// Reads a file and decodes it with decode_text_bytes. Fails only when the file
// cannot be read (AppError::Io).
std::string read_text_file(const std::filesystem::path& path);

// Cuts at every '\n' (a '\r' right before it goes too); a last piece after the
// final '\n' counts only when it is not empty. "" gives no lines, "\n" one
// empty line.
std::vector<std::string> split_lines(std::string_view text);

// The lines joined with "\n", nothing after the last.
std::string join_lines(const std::vector<std::string>& lines);

// The highlighter language of a file from its extension ("rust", "typescript",
// "cpp", ...), "text" when none applies.
std::string source_language_id(std::string_view path);

}  // namespace qv
