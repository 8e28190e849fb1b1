// Reading the output of "git diff --raw -p -z": the changed files from the
// NUL-separated records (never from the display form of the patch, where a
// name with spaces, quotes or " b/" is ambiguous), and the hunks of the
// patch that follows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct DiffHunk {
  std::string file;  // the file's path on the new side (its old path when deleted)
  uint32_t first_line = 0;
  uint32_t last_line = 0;
  std::string text;  // the "@@ " line and the lines after it, cut near 2000 bytes
};

struct DiffContext {
  std::string file;
  std::string context;  // the hunk header's text after its second "@@", trimmed
  std::string range;    // between the two "@@", trimmed ("-12,7 +12,9")
};

struct ParsedDiff {
  std::vector<std::string> files;  // each once, in the order of the diff
  std::vector<DiffHunk> hunks;     // hunks with lines on the new side
  std::vector<DiffContext> contexts;
  std::string patch;  // the patch text, invalid UTF-8 replaced
};

ParsedDiff parse_git_diff(std::string_view output);

// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cut_utf8(std::string_view text, size_t limit);

}  // namespace qv
