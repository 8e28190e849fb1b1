// The source material a chapter (or a model-built project map) is written
// from: the key files of a project with numbered lines, held to a budget in
// bytes of UTF-8 text. Small files are given whole, long ones as slices, and
// what no longer fits is replaced by an omission note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "services/symbols/symbols.h"

namespace qv {

inline constexpr uint64_t kDefaultSliceBudget = 360000;

struct FileLineCount {
  std::string path;
  uint32_t lineCount = 0;
};

struct FileSymbols {
  std::string path;
  std::vector<SourceSymbol> symbols;
};

struct ChapterSourceSlice {
  std::string coverageNote;
  std::string content;
  std::vector<FileLineCount> fileLineCounts;
  std::vector<FileSymbols> symbols;
};

// Fails with "Not a directory: {}" when the root is no folder. Key files that
// are missing, not regular files or outside the project are left out. So is
// the content of a binary file or of one longer than a file the host opens:
// its block and the coverage note say it was left out and why, and it has no
// line count or symbols.
ChapterSourceSlice slice_chapter_sources(const std::string& source_path,
                                         const std::vector<std::string>& key_files,
                                         uint64_t max_bytes);

nlohmann::ordered_json to_json(const ChapterSourceSlice& slice);

}  // namespace qv
