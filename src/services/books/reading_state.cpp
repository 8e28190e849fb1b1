/*
 * Turns a book's reading position into JSON and back, and keeps it as one small file in the book
 * folder. Saving builds the JSON, checks the size of its text and only then writes. Loading goes
 * through text, JSON value and typed record, and each stage has its own way to fail. The small
 * readers throw RecordError without knowing the file; load_reading_state catches it and adds the
 * path and a position. No state is held between calls.
 */
#include "services/books/reading_state.h"

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json_record.h"
#include "common/text.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "reading-state.json";

std::string read_text(const Json& v) {
  if (!v.is_string()) throw record_type_error(v, "a string");
  return v.get<std::string>();
}

// Integers pass as well as fractions: a stored 120 is read as 120.0.
double read_number(const Json& v) {
  if (!v.is_number()) throw record_type_error(v, "f64");
  return v.get<double>();
}

// One item that is not a string fails the whole list; nothing is skipped.
std::vector<std::string> read_text_list(const Json& v) {
  if (!v.is_array()) throw record_type_error(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) out.push_back(read_text(item));
  return out;
}

std::optional<std::string> read_optional_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_text(v);
}

// Only absence is caught here: a key holding null is returned, and the reader applied to it
// reports the wrong type. The result refers into `object`, which must outlive it.
const Json& field(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw RecordError{std::string("missing field `") + name + "`"};
  return *it;
}

// Line and column of the last character of a text, where a reader that found
// the whole value unfit stops.
std::string end_position(std::string_view text) {
  size_t line = 1;
  size_t column = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
      ++i;
      continue;
    }
    next_code_point(text, i);
    ++column;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

ReadingState reading_state_from_json(const Json& value) {
  ReadingState state;
  if (value.is_array()) {
    // The last element may be left out, so 3 or 4 pass, while 2 gives "invalid length 2".
    if (value.size() < 3 || value.size() > 4) {
      throw RecordError{"invalid length " + std::to_string(value.size()) +
                        ", expected struct ReadingState with 4 elements"};
    }
    state.current_section_id = read_text(value[0]);
    state.scroll_offset = read_number(value[1]);
    state.read_section_ids = read_text_list(value[2]);
    if (value.size() == 4) state.updated_at = read_optional_text(value[3]);
    return state;
  }
  if (!value.is_object()) throw record_type_error(value, "struct ReadingState");
  state.current_section_id = read_text(field(value, "currentSectionId"));
  state.scroll_offset = read_number(field(value, "scrollOffset"));
  state.read_section_ids = read_text_list(field(value, "readSectionIds"));
  if (auto it = value.find("updatedAt"); it != value.end())
    state.updated_at = read_optional_text(*it);
  return state;
}

Json reading_state_to_json(const ReadingState& state) {
  Json out = Json::object();
  out["currentSectionId"] = state.current_section_id;
  out["scrollOffset"] = state.scroll_offset;
  out["readSectionIds"] = state.read_section_ids;
  // Both branches are wrapped in Json because the conditional needs one common type.
  out["updatedAt"] = state.updated_at ? Json(*state.updated_at) : Json(nullptr);
  return out;
}

nlohmann::ordered_json reading_state_to_reply(const ReadingState& state) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // reply's keys.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["currentSectionId"] = state.current_section_id;
  out["scrollOffset"] = state.scroll_offset;
  out["readSectionIds"] = state.read_section_ids;
  out["updatedAt"] = state.updated_at ? nlohmann::ordered_json(*state.updated_at)
                                      : nlohmann::ordered_json(nullptr);
  return out;
}

void save_reading_state(const fs::path& book_dir, const ReadingState& state) {
  const std::string text = to_pretty_json(reading_state_to_json(state));
  // Measured in bytes of the final text and before the write, so a refused save leaves the earlier
  // file untouched.
  if (text.size() > kMaxReadingStateBytes) {
    throw AppError::message("阅读进度过大（" + size_in_units(text.size(), 10) + " KB），最多 " +
                            std::to_string(kMaxReadingStateBytes / 1024) + " KB");
  }
  write_file_atomic(book_dir / kFileName, text);
}

std::optional<ReadingState> load_reading_state(const fs::path& book_dir) {
  const fs::path path = book_dir / kFileName;
  std::error_code ec;
  // A link is never followed: only a regular file counts.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::string bytes = read_file_utf8(path, kMaxReadingStateBytes);
  std::string_view text = json_file_body(bytes);
  if (text.empty()) return std::nullopt;
  auto fail = [&](const std::string& reason) {
    return AppError::message("Failed to parse reading-state.json at " + path.string() + ": " +
                             reason);
  };
  Json value;
  try {
    value = parse_json_record_text(text, 128);
  } catch (const JsonParseError& e) {
    throw fail(e.full());
  }
  try {
    return reading_state_from_json(value);
  } catch (const RecordError& e) {
    // A RecordError carries no position, unlike the parse error above, so the end of the text is
    // added.
    throw fail(e.reason + end_position(text));
  }
}

}  // namespace qv
