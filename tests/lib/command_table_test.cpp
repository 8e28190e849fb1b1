// The host's real command table: every name it holds is one of the
// application's commands, with the kind (answered at once on the command
// thread, or as a task) that the user interface relies on.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/command.h"

namespace qv {
namespace {

// Short names keep each row of the table below on one line. Synchronous commands run one at a time
// in arrival order, as the dispatcher tests check, so a handler of this kind may rely on no other
// synchronous one running beside it.
constexpr CommandKind S = CommandKind::Sync;
// Asynchronous commands may overlap each other and a running synchronous one. Changing a row from
// S to A therefore gives up the ordering, and changing it from A to S lets a slow handler hold up
// the synchronous calls behind it.
constexpr CommandKind A = CommandKind::Async;

// Every command the user interface may call, with its kind.
const std::map<std::string, CommandKind>& application_commands() {
  // Static, so that each call returns the same map. The test compares an iterator from one call
  // with end() from another, which is valid only within a single container; returning a fresh map
  // by value would also leave that iterator dangling.
  static const std::map<std::string, CommandKind> all{
      {"get_api_key_status", S},
      {"get_llm_config", S},
      {"set_llm_config", A},
      {"set_api_key", A},
      {"get_api_key", A},
      {"clear_api_key", A},
      {"get_data_directory_info", S},
      {"set_data_directory_command", S},
      {"reset_data_directory_command", S},
      {"get_export_settings", S},
      {"set_export_directory", A},
      {"clear_export_directory", A},
      {"open_in_file_manager", S},
      {"get_app_paths", S},
      {"load_book_command", S},
      {"save_book_outline_command", S},
      {"update_generation_state_command", S},
      {"record_book_source_hash_command", A},
      {"record_book_source_now_command", A},
      {"begin_book_run_command", S},
      {"book_run_step_command", S},
      {"end_book_run_command", S},
      {"read_source_snippet_command", S},
      {"load_project_map_for_source_command", S},
      {"search_unified_knowledge_command", S},
      {"scan_project_command", A},
      {"list_project_files_command", A},
      {"clone_git_repository_command", A},
      {"resolve_clone_destination_command", S},
      {"get_git_clone_settings_command", S},
      {"validate_key_files_command", S},
      {"slice_chapter_sources_command", S},
      {"validate_chapter_facts_command", S},
      {"read_source_file_command", S},
      {"load_project_map_command", S},
      {"rebuild_project_map_command", S},
      {"build_project_map_from_scan_command", S},
      {"generate_project_map_command", S},
      {"save_project_map_command", S},
      {"list_books_command", S},
      {"delete_book_command", S},
      {"save_chapter_command", S},
      {"merge_full_book_command", S},
      {"search_book_command", S},
      {"load_book_notes_command", S},
      {"save_book_note_command", S},
      {"delete_book_note_command", S},
      {"export_book_notes_markdown_command", S},
      {"save_reading_state_command", S},
      {"load_reading_state_command", S},
      {"detect_incremental_changes_command", A},
      {"query_git_diff_impact_command", A},
      {"source_fingerprint_command", A},
      {"rebuild_knowledge_index_command", S},
      {"ensure_knowledge_index_command", S},
      {"query_facts_by_file_command", S},
      {"query_facts_by_symbol_command", S},
      {"query_chapters_by_file_command", S},
      {"query_file_knowledge_command", S},
      {"save_four_layer_explain_command", S},
      {"load_four_layer_explains_command", S},
      {"export_book_epub_command", A},
      {"export_book_pdf_command", A},
      {"account_get_state", A},
      {"account_captcha_challenge", A},
      {"account_captcha_verify", A},
      {"account_send_code", A},
      {"account_verify_code", A},
      {"account_login_password", A},
      {"account_apply_session_tokens", A},
      {"account_logout", A},
      {"account_delete_account", A},
      {"account_set_password", A},
      {"account_reset_password", A},
      {"account_unbind_identifier", A},
      {"account_bind", A},
      {"account_set_api_base", A},
      {"account_report_crash", A},
      {"account_report_stats", A},
      {"feedback_submit", A},
  };
  return all;
}

// Checks the table in two directions. Each registered name must be listed above with the same
// kind, and each name in the shorter list below must be registered. A command that is listed above
// but not below may be missing from the table without a failure, so a newly registered command
// should be added to both lists.
TEST(CommandTable, HoldsApplicationCommandsWithTheirKinds) {
  // Guards the list itself. A map keeps one entry per key, so a name entered twice would silently
  // lose its second kind; with 80 rows the size would then be 79 and the test stops here. Adding
  // or removing a command means changing this number too.
  ASSERT_EQ(application_commands().size(), 80u);
  CommandTable table;
  // Fills the table through the registration function itself, so the test sees the names and kinds
  // it registers and not a copy kept for testing.
  register_all_commands(table);
  // With an empty table this loop would check nothing and pass. The list of required names further
  // down is what catches that.
  for (const std::string& name : table.names()) {
    // The lookup is exact, so a misspelled registration such as a name without its "_command"
    // ending counts as unknown.
    auto known = application_commands().find(name);
    // An ASSERT and not an EXPECT, because the next line reads known->second, which must not
    // happen on end(). The first unknown name thus ends the test, and the message gives that name.
    ASSERT_NE(known, application_commands().end()) << name << " is not an application command";
    // The name comes from the table's own list, so find has an entry to return. If get_api_key
    // were registered as synchronous, this would fail against its A above. The loop goes on after
    // a mismatch, so one run reports the wrong kinds together, each with its name.
    EXPECT_EQ(table.find(name)->kind, known->second) << name;
  }
  // The commands the host carries out today; dropping one from the table fails here.
  for (const char* name : {"get_api_key_status",
                           "get_llm_config",
                           "set_llm_config",
                           "set_api_key",
                           "get_api_key",
                           "clear_api_key",
                           "get_data_directory_info",
                           "set_data_directory_command",
                           "reset_data_directory_command",
                           "get_export_settings",
                           "set_export_directory",
                           "clear_export_directory",
                           "open_in_file_manager",
                           "get_app_paths",
                           "read_source_snippet_command",
                           "scan_project_command",
                           "list_project_files_command",
                           "clone_git_repository_command",
                           "resolve_clone_destination_command",
                           "get_git_clone_settings_command",
                           "validate_key_files_command",
                           "slice_chapter_sources_command",
                           "validate_chapter_facts_command",
                           "read_source_file_command",
                           "list_books_command",
                           "delete_book_command",
                           "save_book_outline_command",
                           "load_book_command",
                           "update_generation_state_command",
                           "save_chapter_command",
                           "merge_full_book_command",
                           "begin_book_run_command",
                           "end_book_run_command",
                           "load_project_map_command",
                           "rebuild_project_map_command",
                           "load_project_map_for_source_command",
                           "build_project_map_from_scan_command",
                           "generate_project_map_command",
                           "save_project_map_command",
                           "save_reading_state_command",
                           "load_reading_state_command",
                           "search_book_command",
                           "load_book_notes_command",
                           "save_book_note_command",
                           "delete_book_note_command",
                           "export_book_notes_markdown_command",
                           "account_get_state",
                           "account_set_api_base",
                           "account_apply_session_tokens",
                           "account_logout",
                           "account_captcha_challenge",
                           "account_captcha_verify",
                           "account_send_code",
                           "account_verify_code",
                           "account_login_password",
                           "account_bind",
                           "account_unbind_identifier",
                           "account_set_password",
                           "account_reset_password",
                           "account_delete_account",
                           "feedback_submit",
                           "account_report_crash",
                           "account_report_stats",
                           "export_book_pdf_command",
                           "export_book_epub_command",
                           "detect_incremental_changes_command",
                           "query_git_diff_impact_command"}) {
    // Checks presence alone, since the loop above has already compared the kinds. It is an EXPECT,
    // so one run names all the missing commands.
    EXPECT_NE(table.find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace qv
