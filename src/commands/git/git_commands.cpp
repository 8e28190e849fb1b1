/*
 * Reports the git probe and the default parent folder, previews where a URL would be cloned to,
 * and runs the clone. The first two are Sync commands; the clone is Async and does its work
 * through run_blocking_task.
 */
#include "commands/git/git_commands.h"

#include "common/app_error.h"
#include "lib/blocking_task.h"
#include "lib/runtime.h"
#include "services/git/clone.h"
#include "services/git/git.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace {

CommandReply git_clone_settings(const Args&, CommandContext&) {
  GitProbe probe = probe_git_version();
  std::string parent = path_text(default_clone_parent_dir());
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["defaultParentDir"] = parent;
  reply["gitAvailable"] = probe.available;
  // Both branches need the same type, hence the explicit JSON null. The key is present even when
  // no version is known.
  reply["gitVersion"] =
      probe.version ? nlohmann::ordered_json(*probe.version) : nlohmann::ordered_json(nullptr);
  return CommandReply::ordered(reply);
}

// The preview takes a parentDir but the clone takes a targetDir, and nothing carries the previewed
// path over: the caller has to pass it on.
CommandReply clone_destination(const Args& args, CommandContext&) {
  std::string url = args.text("url");
  std::optional<std::string> parent = args.opt_text("parentDir");
  CloneDestination dest = resolve_clone_destination(url, parent);
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["repoName"] = dest.repo_name;
  reply["destinationPath"] = path_text(dest.path);
  return CommandReply::ordered(reply);
}

CommandReply clone_repository(const Args& args, CommandContext& ctx) {
  std::string url = args.text("url");
  std::optional<std::string> target_dir = args.opt_text("targetDir");
  std::optional<std::string> branch = args.opt_text("branch");
  std::optional<uint32_t> depth = args.opt_whole("depth");
  // The arguments are read beforehand, so a bad one is refused before git starts. The lambda uses
  // them by reference, so the task must end before this function returns.
  ClonedRepository repo = run_blocking_task(
      ctx, "clone", [&] { return run_git_clone(url, target_dir, branch, depth); });
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["sourcePath"] = repo.source_path;
  reply["projectName"] = repo.project_name;
  return CommandReply::ordered(reply);
}

}  // namespace

void register_git_commands(CommandTable& table) {
  table.add("get_git_clone_settings_command", CommandKind::Sync, git_clone_settings);
  table.add("resolve_clone_destination_command", CommandKind::Sync, clone_destination);
  table.add("clone_git_repository_command", CommandKind::Async, clone_repository);
}

}  // namespace qv
