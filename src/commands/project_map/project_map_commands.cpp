/*
 * Answers the project-map commands by unpacking their arguments, calling the map services and
 * sending the resulting map through one shared reply helper. A map is either loaded, built from a
 * book, or built from a scan that the caller supplies or the handler runs itself. Records handed
 * in by the caller pass through a common reader that turns parse failures into argument errors.
 * The handlers keep no state of their own between calls.
 */
#include "commands/project_map/project_map_commands.h"

#include <string>
#include <vector>

#include "services/project_map/book_map.h"
#include "services/project_map/map_store.h"
#include "services/project_map/project_map.h"
#include "services/project_map/scan_map.h"
#include "services/project_map/scan_reader.h"
#include "services/scanner/scan.h"

namespace qv {
namespace {

// Reads the argument `key` (an object or the array form of a record) with
// `read`; a record that cannot be read is an argument error for the key.
template <class Read>
auto record_arg(const Args& args, const char* key, Read read) {
  // Fetched outside the try, so an error raised for the argument itself passes through unchanged;
  // only a RecordError from `read` is reworded.
  Json value = args.any(key);
  try {
    return read(value);
  } catch (const RecordError& e) {
    throw ArgError{key, e.reason};
  }
}

CommandReply map_reply(const ProjectMap& map) {
  return CommandReply::written(project_map_to_compact_text(map));
}

CommandReply load_project_map_command(const Args& a, CommandContext&) {
  return map_reply(load_book_project_map(a.text("bookPath")));
}

CommandReply rebuild_project_map_command(const Args& a, CommandContext&) {
  return map_reply(build_book_project_map(a.text("bookPath")));
}

CommandReply load_project_map_for_source_command(const Args& a, CommandContext&) {
  std::string source_path = a.text("sourcePath");
  // An absent bookPath travels on as an empty optional, so the loader is the one to decide what a
  // source without a book means.
  std::optional<std::string> book_path = a.opt_text("bookPath");
  return map_reply(load_project_map_for_source(source_path, book_path));
}

CommandReply build_project_map_from_scan_command(const Args& a, CommandContext&) {
  ProjectScanResult scan = record_arg(a, "scan", read_scan_result);
  return map_reply(build_scan_project_map(scan));
}

CommandReply generate_project_map_command(const Args& a, CommandContext&) {
  std::string source_path = a.text("sourcePath");
  std::vector<std::string> excluded =
      a.opt_text_list("excludedPaths").value_or(std::vector<std::string>{});
  // The scan runs inside the handler, so the reply waits until the folder has been scanned and the
  // map built.
  return map_reply(build_scan_project_map(scan_project(source_path, excluded)));
}

CommandReply save_project_map_command(const Args& a, CommandContext&) {
  std::string source_path = a.text("sourcePath");
  std::optional<std::string> book_path = a.opt_text("bookPath");
  // Read in full before the save: a malformed map ends here as an ArgError for "map" and nothing
  // is stored.
  ProjectMap map = record_arg(a, "map", read_project_map_value);
  save_project_map(source_path, book_path, map);
  return nullptr;
}

}  // namespace

void register_project_map_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("load_project_map_command", K::Sync, load_project_map_command);
  table.add("rebuild_project_map_command", K::Sync, rebuild_project_map_command);
  table.add("load_project_map_for_source_command", K::Sync, load_project_map_for_source_command);
  table.add("build_project_map_from_scan_command", K::Sync, build_project_map_from_scan_command);
  table.add("generate_project_map_command", K::Sync, generate_project_map_command);
  table.add("save_project_map_command", K::Sync, save_project_map_command);
}

}  // namespace qv
