// The host's command table: each area registers its commands here.
#include "commands/account/account_commands.h"
#include "commands/books/books_commands.h"
#include "commands/export/export_commands.h"
#include "commands/git/git_commands.h"
#include "commands/knowledge/knowledge_commands.h"
#include "commands/project/project_commands.h"
#include "commands/project_map/project_map_commands.h"
#include "commands/settings/settings_commands.h"
#include "commands/source/source_commands.h"
#include "lib/command.h"

namespace qv {

// Passes the one table to the registration function of each command area in turn. The areas share
// a single set of names: CommandTable::add throws std::logic_error for a name already taken, which
// ends the registration there. The order of the calls does not affect lookup.
void register_all_commands(CommandTable& table) {
  register_account_commands(table);
  register_books_commands(table);
  register_export_commands(table);
  register_git_commands(table);
  register_knowledge_commands(table);
  register_project_commands(table);
  register_project_map_commands(table);
  register_settings_commands(table);
  register_source_commands(table);
}

}  // namespace qv
