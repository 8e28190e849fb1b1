/*
 * Exposes the source-reading services as commands: each handler reads its arguments, makes one
 * service call and answers the result as ordered JSON. Paths, line numbers and Markdown are passed
 * on as given, so checks on their content belong to the services. The one optional number goes
 * through a local reader that supplies a default and words its own type errors. No state is kept
 * between calls.
 */
#include "commands/source/source_commands.h"

#include "services/source_slice/chapter_slice.h"
#include "services/source_slice/fact_validation.h"
#include "services/source_slice/source_files.h"

namespace qv {

namespace {

// An optional unsigned 64-bit argument; absent or null gives `fallback`.
uint64_t opt_u64(const Args& args, std::string_view key, uint64_t fallback) {
  Json v;
  try {
    v = args.any(key);
  } catch (const ArgError&) {
    // Only a missing key can fail here (the other arguments were read first).
    return fallback;
  }
  if (v.is_null()) return fallback;
  // Tested before the signed case because nlohmann counts unsigned values as integers too:
  // 18446744073709551615 read as int64_t would turn into -1 and be refused.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    // Covers numbers stored as signed: 5 is accepted, while -5 fails with "invalid value: integer
    // `-5`, expected u64".
    if (n >= 0) return static_cast<uint64_t>(n);
    throw ArgError{std::string(key),
                   "invalid value: integer `" + std::to_string(n) + "`, expected u64"};
  }
  // Fractions end here along with strings and booleans, and so does 3.0, since nlohmann keeps it
  // as a float.
  throw ArgError{std::string(key),
                 "invalid type: " + describe_json_unexpected(v) + ", expected u64"};
}

CommandReply read_source_file_command(const Args& args, CommandContext&) {
  std::string source_path = args.text("sourcePath");
  std::string file_path = args.text("filePath");
  return CommandReply::ordered(to_json(read_source_file(source_path, file_path)));
}

CommandReply read_source_snippet_command(const Args& args, CommandContext&) {
  std::string source_path = args.text("sourcePath");
  std::string file_path = args.text("filePath");
  // The order of the two lines is not compared here; an end before the start reaches
  // read_source_snippet unchanged.
  uint32_t start_line = args.whole("startLine");
  uint32_t end_line = args.whole("endLine");
  return CommandReply::ordered(
      to_json(read_source_snippet(source_path, file_path, start_line, end_line)));
}

CommandReply validate_key_files_command(const Args& args, CommandContext&) {
  std::string source_path = args.text("sourcePath");
  std::vector<std::string> key_files = args.text_list("keyFiles");
  return CommandReply::ordered(to_json(validate_key_files(source_path, key_files)));
}

CommandReply slice_chapter_sources_command(const Args& args, CommandContext&) {
  std::string source_path = args.text("sourcePath");
  std::vector<std::string> key_files = args.text_list("keyFiles");
  // Absent or null means kDefaultSliceBudget, but an explicit 0 is passed on as 0. Keep this read
  // last, because opt_u64 takes any ArgError from the lookup for a missing key.
  uint64_t max_chars = opt_u64(args, "maxChars", kDefaultSliceBudget);
  return CommandReply::ordered(to_json(slice_chapter_sources(source_path, key_files, max_chars)));
}

CommandReply validate_chapter_facts_command(const Args& args, CommandContext&) {
  std::string source_path = args.text("sourcePath");
  std::string chapter_markdown = args.text("chapterMarkdown");
  return CommandReply::ordered(to_json(validate_chapter_facts(source_path, chapter_markdown)));
}

}  // namespace

// The handlers have internal linkage, so this table is the only way to them from outside; changing
// a name here changes what callers must send.
void register_source_commands(CommandTable& table) {
  table.add("read_source_file_command", CommandKind::Sync, read_source_file_command);
  table.add("read_source_snippet_command", CommandKind::Sync, read_source_snippet_command);
  table.add("validate_key_files_command", CommandKind::Sync, validate_key_files_command);
  table.add("slice_chapter_sources_command", CommandKind::Sync, slice_chapter_sources_command);
  table.add("validate_chapter_facts_command", CommandKind::Sync, validate_chapter_facts_command);
}

}  // namespace qv
