// The saved four-layer explanations of a book: one JSON file,
// "knowledge/four-layer-explains.json", holding every explanation the user had
// the language model write for a symbol or a range of lines, in the order in
// which each was first saved. A new explanation replaces the stored one with
// the same explanation key (file and symbol, trimmed and lower-cased) in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.h"

namespace qv {

struct CodeLineExplanationRecord {
  std::optional<uint32_t> lineNumber;
  std::string sourceLine;
  std::string explanation;
};

struct FourLayerExplainRecord {
  std::string id;
  std::string projectId;
  std::string symbolName;
  std::string filePath;
  std::string architectureContext;
  std::string responsibility;
  std::string codeDeepDive;
  std::string designRationale;
  std::optional<std::string> summary;
  std::optional<std::vector<CodeLineExplanationRecord>> lineByLine;
  std::optional<uint32_t> snippetStartLine;
  std::optional<uint32_t> snippetEndLine;
  std::string updatedAt;
};

struct FourLayerExplainStore {
  std::vector<FourLayerExplainRecord> explains;
};

inline constexpr const char* kFourLayerExplainsFile = "four-layer-explains.json";

// "{filePath}::{symbolName}", each trimmed of Unicode white space and mapped to
// lower case with the full Unicode mapping.
std::string explanation_key(const FourLayerExplainRecord& record);

// The store of a book. A missing file, or a path that is not a regular file,
// is an empty store; an unreadable, empty or malformed file fails with the
// texts of read_json_file.
FourLayerExplainStore load_four_layer_explains(const std::filesystem::path& book_dir);

// Puts `record` into the store: in place of the first record with the same
// explanation key, else at the end; creates the folders it needs. A stored
// file that cannot be read or parsed fails the save with the reader's error
// and stays as it is, so that no saved explanation is lost.
void save_four_layer_explain(const std::filesystem::path& book_dir,
                             const FourLayerExplainRecord& record);

// The pretty text of the store file.
std::string four_layer_store_text(const FourLayerExplainStore& store);

// A record as it is replied, fields in declared order, absent ones left out.
nlohmann::ordered_json four_layer_record_json(const FourLayerExplainRecord& record);

template <>
struct JsonRecord<CodeLineExplanationRecord> {
  static const std::vector<JsonField<CodeLineExplanationRecord>>& fields();
};
template <>
struct JsonRecord<FourLayerExplainRecord> {
  static const std::vector<JsonField<FourLayerExplainRecord>>& fields();
};
template <>
struct JsonRecord<FourLayerExplainStore> {
  static const std::vector<JsonField<FourLayerExplainStore>>& fields();
};

}  // namespace qv
