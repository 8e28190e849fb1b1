// The project map: the structured picture of one source project (overview,
// layers, modules, learning path, concepts, key functions, Mermaid diagrams),
// its file "project-map.json" and its reply form.
//
// A map is read strictly and as a whole: each record may be written as a JSON
// object or as a JSON array of its fields in declared order; keys a record
// does not know are skipped; a missing required field, a repeated key, a value
// of the wrong JSON type, a count that is not a plain integer from 0 to
// 4294967295, or nesting deeper than 127 levels refuses the whole map. The
// file and the reply list every record's fields in declared order and leave
// out optional fields that hold nothing, except a learning step's `reason`,
// which is written as null.
//
// Everything here is a plain function of its arguments; callers that share a
// map file between threads must order their calls themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace qv {

// A fixed text the application wrote, kept as the interface's message key with
// its values beside the text itself (Simplified Chinese), so that every view
// says it in its own language. `titles` are chapter titles, listed in order.
struct MapText {
  std::string key;
  std::optional<std::vector<std::string>> titles;
  bool operator==(const MapText&) const = default;
};

struct ProjectMapOverview {
  std::string project_name;
  std::string book_title;
  std::string summary;
  std::optional<std::string> one_liner;
  std::optional<std::string> problem_solved;
  std::vector<std::string> tech_stack;
  std::optional<MapText> project_name_message;
  std::optional<MapText> book_title_message;
  bool operator==(const ProjectMapOverview&) const = default;
};

struct ProjectMapLayer {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> module_ids;
  bool operator==(const ProjectMapLayer&) const = default;
};

struct ProjectMapModule {
  std::string id;
  std::string title;
  std::string summary;
  std::string core_focus;
  std::optional<std::string> why_exists;
  std::optional<std::string> key_takeaway;
  std::vector<std::string> key_files;   // relative to the project folder
  std::vector<std::string> depends_on;  // ids of other modules
  uint32_t order = 0;
  std::optional<MapText> title_message;
  std::optional<MapText> core_focus_message;
  bool operator==(const ProjectMapModule&) const = default;
};

struct LearningStepQuiz {
  std::string question;
  std::string answer;
  std::optional<std::vector<std::string>> options;
  bool operator==(const LearningStepQuiz&) const = default;
};

struct ProjectMapLearningStep {
  std::string id;
  std::string title;
  std::string kind;
  std::optional<std::string> reason;  // written as null when it holds nothing
  std::optional<std::string> why_first;
  std::optional<std::string> after_reading;
  std::optional<std::string> skip_if;
  std::optional<std::string> chapter_id;
  std::optional<uint32_t> estimated_minutes;
  std::optional<std::string> file_path;
  std::optional<uint32_t> start_line;
  std::optional<uint32_t> end_line;
  std::optional<std::string> code_snippet;
  std::optional<std::vector<std::string>> goals;
  std::optional<std::vector<std::string>> explanations;
  std::optional<std::vector<std::string>> key_concepts;
  std::optional<std::vector<LearningStepQuiz>> quiz;
  std::optional<std::string> next_preview;
  std::optional<MapText> title_message;
  std::optional<MapText> reason_message;
  bool operator==(const ProjectMapLearningStep&) const = default;
};

struct ConceptDistributionEntry {
  std::string term;
  std::string chapter_id;
  std::string chapter_title;
  std::optional<MapText> chapter_title_message;
  bool operator==(const ConceptDistributionEntry&) const = default;
};

struct KeyFunctionEntry {
  std::string name;
  std::string kind;
  std::string file_path;
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  std::vector<std::string> chapter_ids;
  uint32_t fact_count = 0;
  std::optional<std::string> significance;
  bool operator==(const KeyFunctionEntry&) const = default;
};

// Mermaid flowchart texts.
struct ProjectMapDiagrams {
  std::string architecture_layers;
  std::string module_dependencies;
  std::string data_flow;
  std::optional<std::string> learning_path;
  bool operator==(const ProjectMapDiagrams&) const = default;
};

struct ProjectMap {
  uint32_t version = 1;
  std::string built_at;
  // "ai", "scan-heuristic", "book-heuristic" or "official-sample".
  std::optional<std::string> map_source;
  std::optional<std::string> prompt_version;
  std::optional<std::string> language;
  ProjectMapOverview overview;
  std::vector<ProjectMapLayer> layers;
  std::vector<ProjectMapModule> modules;
  std::vector<ProjectMapLearningStep> learning_path;
  std::vector<ConceptDistributionEntry> concept_distribution;
  std::vector<KeyFunctionEntry> key_functions;
  ProjectMapDiagrams diagrams;
  bool operator==(const ProjectMap&) const = default;
};

// Nesting allowance of a map text: 127 levels are read, 128 fail.
inline constexpr int kProjectMapMaxDepth = 127;

// Reads a map from a JSON value (a command argument). Throws RecordError
// (common/json_record.h) with the reason: "missing field `{}`", "invalid type: {},
// expected {}", "invalid value: {}, expected u32" or "invalid length {},
// expected {}" (a record's "struct X with N elements", or "fewer elements in
// array" for an array form that is too long).
ProjectMap read_project_map_value(const Json& value);

// Reads a map from the text of a map file, after the byte-order mark and the
// surrounding white space have been removed. Throws RecordError, with the
// reasons above plus "duplicate field `{}`" and the parser's own faults.
ProjectMap read_project_map_text(std::string_view text);

// The map stored at `path`, or nothing when the file is missing, unreadable,
// not UTF-8, empty after one leading byte-order mark and white space are
// removed, or not a valid map. Never says why, never logs, never writes.
std::optional<ProjectMap> read_project_map_file(const std::filesystem::path& path);

// The file form: two spaces of indentation per level, no final line break.
// Throws AppError::Json when a text of the map is not UTF-8.
std::string project_map_to_pretty_text(const ProjectMap& map);

// The reply form: the same keys in the same order without any white space.
// Throws AppError::Json when a text of the map is not UTF-8.
std::string project_map_to_compact_text(const ProjectMap& map);

// Writes the file form to `path` through the atomic writer; the folder must
// exist. Throws AppError::Json (nothing touched) or AppError::Io.
void write_project_map_file(const std::filesystem::path& path, const ProjectMap& map);

}  // namespace qv
