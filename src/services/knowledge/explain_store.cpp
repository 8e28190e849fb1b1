/*
 * Keeps a book's explanations in one JSON file that is read whole, changed in memory and written
 * back whole. The field tables describe the members of the three record types, while write_record
 * spells the same members out by hand for output, so a change to a record has to be made in both.
 * Saving takes the book lock, reads the store, replaces or appends one record by its key, then
 * writes the new text. The reply for a single record goes through the same writer as the file.
 */
#include "services/knowledge/explain_store.h"

#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "services/books/book_files.h"
#include "services/knowledge/knowledge_files.h"

namespace qv {

namespace fs = std::filesystem;
using namespace json_field;

const std::vector<JsonField<CodeLineExplanationRecord>>&
JsonRecord<CodeLineExplanationRecord>::fields() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<JsonField<CodeLineExplanationRecord>> f{
      opt_u32<&CodeLineExplanationRecord::lineNumber>("lineNumber"),
      text<&CodeLineExplanationRecord::sourceLine>("sourceLine"),
      text<&CodeLineExplanationRecord::explanation>("explanation"),
  };
  return f;
}

const std::vector<JsonField<FourLayerExplainRecord>>& JsonRecord<FourLayerExplainRecord>::fields() {
  using R = FourLayerExplainRecord;
  static const std::vector<JsonField<R>> f{
      text<&R::id>("id"),
      text<&R::projectId>("projectId"),
      text<&R::symbolName>("symbolName"),
      text<&R::filePath>("filePath"),
      text<&R::architectureContext>("architectureContext"),
      text<&R::responsibility>("responsibility"),
      text<&R::codeDeepDive>("codeDeepDive"),
      text<&R::designRationale>("designRationale"),
      opt_text<&R::summary>("summary"),
      opt_record_list<&R::lineByLine>("lineByLine"),
      opt_u32<&R::snippetStartLine>("snippetStartLine"),
      opt_u32<&R::snippetEndLine>("snippetEndLine"),
      text<&R::updatedAt>("updatedAt"),
  };
  return f;
}

const std::vector<JsonField<FourLayerExplainStore>>& JsonRecord<FourLayerExplainStore>::fields() {
  static const std::vector<JsonField<FourLayerExplainStore>> f{
      record_list<&FourLayerExplainStore::explains>("explains")};
  return f;
}

namespace {

fs::path store_path(const fs::path& book_dir) {
  return knowledge_dir(book_dir) / kFourLayerExplainsFile;
}

// The stored file is read only when it is a regular file itself (not a link).
bool is_stored_file(const fs::path& path) {
  // With the error code, a missing file or a failed lookup gives false instead of throwing.
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(st);
}

void write_record(JsonPrettyWriter& w, const FourLayerExplainRecord& r) {
  w.begin_object();
  w.member("id", r.id);
  w.member("projectId", r.projectId);
  w.member("symbolName", r.symbolName);
  w.member("filePath", r.filePath);
  w.member("architectureContext", r.architectureContext);
  w.member("responsibility", r.responsibility);
  w.member("codeDeepDive", r.codeDeepDive);
  w.member("designRationale", r.designRationale);
  if (r.summary) w.member("summary", *r.summary);
  // A list that is present but empty is still written, as an empty array; only an absent one is
  // left out.
  if (r.lineByLine) {
    w.key("lineByLine");
    w.begin_array();
    for (const auto& line : *r.lineByLine) {
      w.begin_object();
      if (line.lineNumber) w.member("lineNumber", *line.lineNumber);
      w.member("sourceLine", line.sourceLine);
      w.member("explanation", line.explanation);
      w.end_object();
    }
    w.end_array();
  }
  if (r.snippetStartLine) w.member("snippetStartLine", *r.snippetStartLine);
  if (r.snippetEndLine) w.member("snippetEndLine", *r.snippetEndLine);
  w.member("updatedAt", r.updatedAt);
  w.end_object();
}

}  // namespace

// " Src/Main.cpp " and "Run" give "src/main.cpp::run". The id, project and snippet lines take no
// part, so two explanations of different line ranges under the same file and symbol name share a
// key.
std::string explanation_key(const FourLayerExplainRecord& record) {
  return unicode_trim_lower(record.filePath) + "::" + unicode_trim_lower(record.symbolName);
}

// Takes no book lock itself, unlike the save.
FourLayerExplainStore load_four_layer_explains(const fs::path& book_dir) {
  fs::path path = store_path(book_dir);
  if (!is_stored_file(path)) return {};
  return read_json_record_file<FourLayerExplainStore>(path);
}

void save_four_layer_explain(const fs::path& book_dir, const FourLayerExplainRecord& record) {
  fs::path path = store_path(book_dir);
  // Read and rewritten under the book's lock, so that two processes saving
  // explanations keep both.
  BookLock lock(book_dir);
  FourLayerExplainStore store;
  if (is_stored_file(path)) store = read_json_record_file<FourLayerExplainStore>(path);

  const std::string key = explanation_key(record);
  bool replaced = false;
  for (auto& stored : store.explains) {
    if (explanation_key(stored) == key) {
      // The whole record is overwritten, id included: an optional field absent from the new one is
      // not carried over from the old. The search stops here, so a later record with the same key
      // would stay.
      stored = record;
      replaced = true;
      break;
    }
  }
  if (!replaced) store.explains.push_back(record);

  // The text is complete before the folder is opened or made, so a failure while building it
  // leaves the disk untouched.
  std::string text = four_layer_store_text(store);
  // The write goes through this open folder, which must stay open until it returns.
  UniqueFd folder = open_or_make_folder(path.parent_path());
  write_file_atomic_at(folder.get(), path.filename().string(), text);
}

std::string four_layer_store_text(const FourLayerExplainStore& store) {
  JsonPrettyWriter w;
  w.begin_object();
  w.key("explains");
  w.begin_array();
  for (const auto& r : store.explains) write_record(w, r);
  w.end_array();
  w.end_object();
  return w.take();
}

// Written as text and parsed back, so that the reply has the members the file would have;
// ordered_json keeps them in the order written, where the plain json type would sort them by name.
nlohmann::ordered_json four_layer_record_json(const FourLayerExplainRecord& record) {
  JsonPrettyWriter w;
  write_record(w, record);
  return nlohmann::ordered_json::parse(w.take());
}

}  // namespace qv
