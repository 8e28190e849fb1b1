/*
 * Serves the knowledge index of a book: building it, looking up facts and chapters, searching, and
 * storing explanations. Handlers read their arguments, turn bookPath into a folder, call the
 * knowledge services and reply with ordered JSON, or null after a save. How a refused path shows
 * depends on how it is resolved: most handlers let resolve_book_dir throw, while the chapter
 * lookup and the unified search use book_dir_or_none and answer without results.
 */
#include "commands/knowledge/knowledge_commands.h"

#include "common/app_error.h"
#include "services/books/book_files.h"
#include "services/knowledge/explain_store.h"
#include "services/knowledge/queries.h"
#include "services/knowledge/rebuild_queue.h"
#include "services/knowledge/search.h"

namespace qv {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

namespace {

// The book folder of a command that never fails on a file problem: nothing
// when the path does not pass the book-path rule.
std::optional<fs::path> book_dir_or_none(const std::string& book_path) {
  // Only an AppError becomes nothing. Errors of the query that follows are not covered, since
  // callers use the folder outside this try.
  try {
    return resolve_book_dir(book_path);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// Keeps the order of the items, and an empty vector gives [], not null. The items are only
// borrowed: a vector returned by a call in the argument list lives until the JSON is built.
template <class T, class F>
CommandReply ordered_list(const std::vector<T>& items, F&& to_json) {
  ordered list = ordered::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return CommandReply::ordered(list);
}

// Differs from the ensure command only in the service function it calls; the arguments and the
// form of the reply are the same.
CommandReply rebuild_knowledge_index_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::optional<std::string> source_path = args.opt_text("sourcePath");
  fs::path book = resolve_book_dir(book_path);
  return CommandReply::ordered(build_result_json(rebuild_knowledge_index_now(book, source_path)));
}

CommandReply ensure_knowledge_index_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::optional<std::string> source_path = args.opt_text("sourcePath");
  fs::path book = resolve_book_dir(book_path);
  return CommandReply::ordered(build_result_json(ensure_knowledge_index(book, source_path)));
}

CommandReply query_facts_by_file_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::string file_path = args.text("filePath");
  std::optional<uint32_t> line = args.opt_whole("line");
  fs::path book = resolve_book_dir(book_path);
  return ordered_list(query_facts_for_file(book, file_path, line), fact_entry_json);
}

CommandReply query_facts_by_symbol_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::string symbol_name = args.text("symbolName");
  std::optional<std::string> file_path = args.opt_text("filePath");
  fs::path book = resolve_book_dir(book_path);
  // This query yields link entries, not the fact entries of the lookup by file, so it needs a
  // converter of its own.
  return ordered_list(query_facts_by_symbol(book, symbol_name, file_path), link_entry_json);
}

CommandReply query_chapters_by_file_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::string file_path = args.text("filePath");
  // Stays empty when the path is refused, so the reply is then an empty list.
  std::vector<ChapterFileReference> refs;
  if (auto book = book_dir_or_none(book_path)) refs = query_chapters_by_file(*book, file_path);
  return ordered_list(refs, chapter_reference_json);
}

CommandReply query_file_knowledge_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::string file_path = args.text("filePath");
  fs::path book = resolve_book_dir(book_path);
  return CommandReply::ordered(file_knowledge_json(query_file_knowledge(book, file_path)));
}

CommandReply search_unified_knowledge_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  std::string query = args.text("query");
  std::optional<std::string> category = args.opt_text("category");
  KnowledgeSearchResult result;
  // Set beforehand so that the reply repeats the query even when the path is refused. A search
  // that runs replaces the whole result, this field included.
  result.query = query;
  if (auto book = book_dir_or_none(book_path)) {
    result = search_unified_knowledge(*book, query, category);
  }
  return CommandReply::ordered(search_result_json(result));
}

CommandReply save_four_layer_explain_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  // The fault is translated inside the callback, so args.record meets a RecordError and not the
  // JsonRecordFault of the record reader.
  FourLayerExplainRecord record = args.record("record", [](const Json& value) {
    try {
      return json_to_record<FourLayerExplainRecord>(value);
    } catch (const JsonRecordFault& fault) {
      throw RecordError{fault.reason};
    }
  });
  // The path is resolved after the record is converted: when both are bad, the record is what gets
  // reported.
  save_four_layer_explain(resolve_book_dir(book_path), record);
  return nullptr;
}

CommandReply load_four_layer_explains_command(const Args& args, CommandContext&) {
  std::string book_path = args.text("bookPath");
  fs::path book = resolve_book_dir(book_path);
  // The loaded object is a temporary that lasts until the return expression ends, long enough for
  // ordered_list to turn its explains into JSON.
  return ordered_list(load_four_layer_explains(book).explains, four_layer_record_json);
}

}  // namespace

// None of these handlers uses its CommandContext, so they work without the host and send no change
// notice through it.
void register_knowledge_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("rebuild_knowledge_index_command", K::Sync, rebuild_knowledge_index_command);
  table.add("ensure_knowledge_index_command", K::Sync, ensure_knowledge_index_command);
  table.add("query_facts_by_file_command", K::Sync, query_facts_by_file_command);
  table.add("query_facts_by_symbol_command", K::Sync, query_facts_by_symbol_command);
  table.add("query_chapters_by_file_command", K::Sync, query_chapters_by_file_command);
  table.add("query_file_knowledge_command", K::Sync, query_file_knowledge_command);
  table.add("search_unified_knowledge_command", K::Sync, search_unified_knowledge_command);
  table.add("save_four_layer_explain_command", K::Sync, save_four_layer_explain_command);
  table.add("load_four_layer_explains_command", K::Sync, load_four_layer_explains_command);
}

}  // namespace qv
