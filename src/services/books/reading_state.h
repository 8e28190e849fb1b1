// Where a book's reader stopped: the section on screen, the scroll position
// in it and the sections read, kept as "reading-state.json" in the book
// folder. The host checks only the record's shape; the time of a save is the
// caller's.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace qv {

struct ReadingState {
  std::string current_section_id;
  double scroll_offset = 0;
  std::vector<std::string> read_section_ids;  // caller's order, duplicates kept
  std::optional<std::string> updated_at;      // absent and null are the same
};

// Reads the record from an object {currentSectionId, scrollOffset,
// readSectionIds, updatedAt?} (other keys ignored) or from an array of those
// fields in that order. Throws RecordError worded like "missing field
// `scrollOffset`" or "invalid type: null, expected a string".
ReadingState reading_state_from_json(const Json& value);

// The file form: a generic object of exactly the four keys, updatedAt null
// when absent, the offset as a floating-point number.
Json reading_state_to_json(const ReadingState& state);

// The reply form: the four keys in declared order.
nlohmann::ordered_json reading_state_to_reply(const ReadingState& state);

// The largest "reading-state.json": room for the ids of thousands of
// sections read.
inline constexpr uint64_t kMaxReadingStateBytes = uint64_t{1} << 20;

// Replaces "reading-state.json" in the book folder `book_dir` through the
// atomic writer. Fails with "阅读进度过大（{} KB），最多 1024 KB" when the
// file would be larger than kMaxReadingStateBytes, and with AppError::Io when
// the folder is missing or cannot be written; no folder is created.
void save_reading_state(const std::filesystem::path& book_dir, const ReadingState& state);

// The stored state; nothing when the file is missing, is not a regular file,
// or holds only white space and a byte-order mark. A file that cannot be read
// fails with AppError::Io, one larger than kMaxReadingStateBytes with
// "file too large to open: reading-state.json ({} MB)"; one that is not a
// valid record fails with
// "Failed to parse reading-state.json at {path}: {reason at line, column}"
// and is left as it is.
std::optional<ReadingState> load_reading_state(const std::filesystem::path& book_dir);

}  // namespace qv
