/*
 * Binds the settings command names to the storage services through small lambdas that read
 * arguments, call a service and shape the answer. Model settings, the API key and the export
 * folder are reached through the context's host, while the data directory functions take no host.
 * Commands that change something mostly answer null, but those that move the data directory answer
 * its resulting info. Failures leave a lambda as exceptions, so no success reply follows them.
 */
#include "commands/settings/settings_commands.h"

#include "commands/settings/file_manager.h"
#include "services/storage/data_dir.h"
#include "services/storage/data_dir_admin.h"
#include "services/storage/export_dir.h"
#include "services/storage/llm_config.h"
#include "services/storage/settings_store.h"

namespace qv {

void register_settings_commands(CommandTable& table) {
  using K = CommandKind;

  // Model settings.
  table.add("get_llm_config", K::Sync, [](const Args&, CommandContext& ctx) {
    return llm_config_to_json(get_llm_config(settings_store(ctx.host)));
  });
  table.add("set_llm_config", K::Async, [](const Args& a, CommandContext& ctx) {
    // The settings record, as an object or as the array of its two members.
    Json value = a.any("config");
    // Filled completely before the settings store is touched, so a malformed record changes
    // nothing and is reported under "config".
    LlmConfig config;
    try {
      config = read_llm_config(value);
    } catch (const RecordError& e) {
      throw ArgError{"config", e.reason};
    }
    set_llm_config(settings_store(ctx.host), config);
    return Json(nullptr);
  });
  table.add("get_api_key_status", K::Sync, [](const Args&, CommandContext& ctx) {
    // The double braces matter: nlohmann reads a list of string-and-value pairs as an object,
    // giving {"configured": true}, whereas a single pair of braces would give an array.
    return Json{{"configured", api_key_configured(settings_store(ctx.host))}};
  });
  table.add("get_api_key", K::Async, [](const Args&, CommandContext& ctx) {
    return Json(get_api_key(settings_store(ctx.host)));
  });
  table.add("set_api_key", K::Async, [](const Args& a, CommandContext& ctx) {
    // Only the cleaned text reaches the store; if cleaning throws, the key kept so far stays in
    // place.
    std::string key = clean_new_api_key(a.text("apiKey"));
    set_api_key(settings_store(ctx.host), key);
    return Json(nullptr);
  });
  table.add("clear_api_key", K::Async, [](const Args&, CommandContext& ctx) {
    clear_api_key(settings_store(ctx.host));
    return Json(nullptr);
  });

  // Data directory.
  table.add("get_data_directory_info", K::Sync, [](const Args&, CommandContext&) {
    return CommandReply::ordered(data_dir_info_to_json(data_dir_info()));
  });
  table.add("set_data_directory_command", K::Sync, [](const Args& a, CommandContext&) {
    // Both arguments are read before the switch begins, so one that cannot be read stops the
    // command with the directory unchanged.
    std::string directory = a.text("directory");
    bool migrate = a.boolean("migrateExisting");
    return CommandReply::ordered(data_dir_info_to_json(set_data_directory(directory, migrate)));
  });
  table.add("reset_data_directory_command", K::Sync, [](const Args&, CommandContext&) {
    return CommandReply::ordered(data_dir_info_to_json(reset_data_directory()));
  });

  // Export folder.
  table.add("get_export_settings", K::Sync, [](const Args&, CommandContext& ctx) {
    return CommandReply::ordered(get_export_settings(ctx.host));
  });
  table.add("set_export_directory", K::Async, [](const Args& a, CommandContext& ctx) {
    set_export_directory(ctx.host, a.text("directory"));
    return Json(nullptr);
  });
  table.add("clear_export_directory", K::Async, [](const Args&, CommandContext& ctx) {
    clear_export_directory(ctx.host);
    return Json(nullptr);
  });

  // File manager and paths.
  table.add("open_in_file_manager", K::Sync, [](const Args& a, CommandContext&) {
    // The order is fixed: preparing may create the folder and sets the select flag that showing
    // relies on.
    show_in_file_manager(prepare_file_manager_target(a.text("path")));
    return Json(nullptr);
  });
  table.add("get_app_paths", K::Sync, [](const Args&, CommandContext&) {
    return Json{{"appDataDir", path_text(data_dir())}};
  });
}

}  // namespace qv
