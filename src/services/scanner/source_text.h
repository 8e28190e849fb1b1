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
#include "common/fs_io.h"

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
  // The file itself, opened (for reading) when it was found: what is read is
  // what was checked, whatever happens to the tree afterwards.
  UniqueFd fd;
};

// Trims white space, turns '\' into '/' and removes every leading "./".
std::string normalize_source_path(std::string_view rel);

// Every file of a project folder by its name, for the search by name of many
// paths in one call (the fact markers of a chapter): the folder is walked
// once, on the first lookup, the way find_files_by_name walks it.
class ProjectNameIndex {
 public:
  explicit ProjectNameIndex(std::filesystem::path root) : root_(std::move(root)) {}

  // The project-relative paths of the files whose name equals `wanted` with
  // ASCII letters compared without case, in the order find_files_by_name
  // finds them. Throws the walk's error (on every lookup once it failed).
  const std::vector<std::string>& find(std::string_view wanted);

 private:
  std::filesystem::path root_;
  bool built_ = false;
  std::optional<AppError> error_;
  std::unordered_map<std::string, std::vector<std::string>> by_name_;
};

// Resolves `rel` (as the caller received it) inside the project folder `root`:
// the file itself when it exists there, else the one file of that name (ASCII
// case ignored) found anywhere in the project outside "target", ".git" and
// "node_modules". Paths stay inside the project: an absolute path, a ".."
// component or a link leading out of the folder is not found. The file is
// opened from the project folder's descriptor (ContainedFolder), so a file
// swapped for a link meanwhile is never read through.
// Throws AppError::message with "File not found: {rel}", "Ambiguous file path:
// {rel} (matches: {a}, {b})" or the error of the name search.
// With `index` (built for the same root), the search by name uses it.
ResolvedSourceFile resolve_source_file(const std::filesystem::path& root, std::string_view rel,
                                       ProjectNameIndex* index = nullptr);

// Appends to `out` every file below `dir` whose name equals `wanted` with ASCII
// letters compared without case, depth first in listing order. Folders named
// "target", ".git" and "node_modules" and links to folders are not entered.
// The walk goes from folder descriptor to folder descriptor, so no path grows
// too long for the system; a folder below `dir` that cannot be entered or
// listed is passed over. Throws AppError::message "Failed to read directory
// {}: {}" when `dir` itself cannot be listed.
void find_files_by_name(const std::filesystem::path& dir, std::string_view wanted,
                        std::vector<std::filesystem::path>& out);

// Reads a file and decodes it with decode_text_bytes. Fails only when the file
// cannot be read (AppError::Io).
std::string read_text_file(const std::filesystem::path& path);

// Reads a resolved file whole and decodes it. A file longer than
// kMaxOpenFileBytes fails with "file too large to open: {relative} ({} MB)";
// a read error with AppError::Io.
std::string read_source_text(const ResolvedSourceFile& file);

// The lines of an open file, decoded, read one at a time: only as much of the
// file is read as the lines asked for need. The encoding is the one
// decode_text_bytes gives the whole file (for a file longer than
// kMaxOpenFileBytes: the one its first kMaxOpenFileBytes give), and the lines
// are those split_lines would cut.
class SourceLines {
 public:
  // `name` names the file in errors.
  SourceLines(int fd, std::string name);

  // The next line into `line` (nullptr: passed over without being kept);
  // false after the last. A kept line longer than kMaxOpenFileBytes fails
  // with file_too_large; a read error with AppError::Io.
  bool next(std::string* line);

  // True when no line is left (nothing follows the last line read).
  bool at_end();

  // The file's size when it was opened.
  uint64_t file_size() const { return size_; }

 private:
  // Reads more of the file behind what is buffered; false at its end.
  bool fill();

  int fd_;
  std::string name_;
  uint64_t size_ = 0;
  TextEncoding encoding_;
  uint64_t offset_ = 0;  // of the next byte to read
  std::string buffer_;
  size_t pos_ = 0;  // in buffer_
  bool end_ = false;
};

// Cuts at every '\n' (a '\r' right before it goes too); a last piece after the
// final '\n' counts only when it is not empty. "" gives no lines, "\n" one
// empty line.
std::vector<std::string> split_lines(std::string_view text);

// The number of lines split_lines cuts, without cutting them.
size_t count_split_lines(std::string_view text);

// The lines joined with "\n", nothing after the last.
std::string join_lines(const std::vector<std::string>& lines);

// The highlighter language of a file from its extension ("rust", "typescript",
// "cpp", ...), "text" when none applies.
std::string source_language_id(std::string_view path);

}  // namespace qv
