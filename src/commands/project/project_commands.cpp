#include "commands/project/project_commands.h"

#include <atomic>
#include <string>
#include <vector>

#include "common/app_error.h"
#include "lib/runtime.h"
#include "services/scanner/listing.h"
#include "services/scanner/scan.h"

namespace qv {
namespace {

// Runs `fn` on the pool for blocking work. Errors of the work pass unchanged;
// a fault of the task itself becomes "{what} task failed: task {id} panicked
// with message {message}".
template <class F>
auto run_walk_task(CommandContext& ctx, const char* what, F&& fn) {
  static std::atomic<uint64_t> next_task_id{1};
  uint64_t id = next_task_id++;
  try {
    return ctx.host.runtime->run_blocking(std::forward<F>(fn));
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::message(std::string(what) + " task failed: task " + std::to_string(id) +
                            " panicked with message " + e.what());
  } catch (...) {
    throw AppError::message(std::string(what) + " task failed: task " + std::to_string(id) +
                            " panicked");
  }
}

CommandReply list_project_files(const Args& args, CommandContext& ctx) {
  std::string source_path = args.text("sourcePath");
  std::vector<std::string> excluded =
      args.opt_text_list("excludedPaths").value_or(std::vector<std::string>{});
  ProjectFileList list = run_walk_task(
      ctx, "list files", [&] { return list_project_files_walk(source_path, excluded); });
  return CommandReply::ordered(project_file_list_to_json(list));
}

CommandReply scan_project_command(const Args& args, CommandContext& ctx) {
  std::string source_path = args.text("sourcePath");
  std::vector<std::string> excluded =
      args.opt_text_list("excludedPaths").value_or(std::vector<std::string>{});
  ProjectScanResult scan =
      run_walk_task(ctx, "scan", [&] { return scan_project(source_path, excluded); });
  return CommandReply::ordered(scan_result_to_ordered_json(scan));
}

}  // namespace

void register_project_commands(CommandTable& table) {
  table.add("list_project_files_command", CommandKind::Async, list_project_files);
  table.add("scan_project_command", CommandKind::Async, scan_project_command);
}

}  // namespace qv
