#include "commands/project/project_commands.h"

#include <string>
#include <vector>

#include "lib/blocking_task.h"
#include "services/books/book_files.h"
#include "services/books/change_detect.h"
#include "services/change_radar/change_radar.h"
#include "services/scanner/listing.h"
#include "services/scanner/scan.h"
#include "services/scanner/scan_memory.h"

namespace qv {
namespace {

CommandReply list_project_files(const Args& args, CommandContext& ctx) {
  std::string source_path = args.text("sourcePath");
  std::vector<std::string> excluded =
      args.opt_text_list("excludedPaths").value_or(std::vector<std::string>{});
  ProjectFileList list = run_blocking_task(
      ctx, "list files", [&] { return list_project_files_walk(source_path, excluded); });
  return CommandReply::ordered(project_file_list_to_json(list));
}

CommandReply scan_project_command(const Args& args, CommandContext& ctx) {
  std::string source_path = args.text("sourcePath");
  std::vector<std::string> excluded =
      args.opt_text_list("excludedPaths").value_or(std::vector<std::string>{});
  // A window that only needs the project as it is now takes the scan kept
  // from before, as long as nothing in the project has changed since.
  const bool reuse_current = args.opt_boolean("reuseCurrent").value_or(false);
  std::string reply = run_blocking_task(ctx, "scan", [&] {
    std::optional<ProjectScanResult> refreshed;
    if (reuse_current) {
      // Brought up to date by reading again only the files edited since,
      // when nothing else has changed.
      KeptScanNow kept = kept_scan_now(source_path, excluded);
      if (kept.reply) return std::move(*kept.reply);
      refreshed = std::move(kept.refreshed);
    }
    const bool brought_up_to_date = refreshed.has_value();
    ProjectScanResult result =
        brought_up_to_date ? std::move(*refreshed) : scan_project(source_path, excluded);
    // Kept so that a book planned from this scan can later be compared with
    // the tree file by file. A scan brought up to date serves a window that
    // only shows the project, never a plan; writing every file's digest
    // again would cost more than the refresh, and push out the fingerprints
    // of scans that books were planned from.
    if (!brought_up_to_date) {
      keep_scan_fingerprint(result.source_path, result.source_hash, result.file_digests);
    }
    std::string text = CommandReply::ordered(scan_result_to_ordered_json(result)).text();
    remember_scan(result, excluded, text);
    return text;
  });
  return CommandReply::written(std::move(reply));
}

// Whether a book is out of date with its source: the project's tree hash as
// it is now. Reading every file runs on the pool for blocking work.
CommandReply source_fingerprint_command(const Args& args, CommandContext& ctx) {
  std::string source_path = args.text("sourcePath");
  std::string hash =
      run_blocking_task(ctx, "fingerprint", [&] { return current_source_hash(source_path); });
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["sourcePath"] = source_path;
  out["sourceHash"] = hash;
  return CommandReply::ordered(out);
}

// Git and the analysis run on the pool for blocking work.
CommandReply query_git_diff_impact_command(const Args& args, CommandContext& ctx) {
  std::string source_path = args.text("sourcePath");
  std::string topic = args.text("topic");
  std::vector<std::string> key_files = args.text_list("keyFiles");
  std::optional<std::string> book_path = args.opt_text("bookPath");
  ChangeImpactReport report = run_blocking_task(ctx, "change radar", [&] {
    std::optional<std::filesystem::path> book_dir;
    if (book_path && !book_path->empty()) book_dir = resolve_book_dir(*book_path);
    return analyze_change_impact(source_path, topic, key_files, book_dir);
  });
  return CommandReply::ordered(change_impact_report_to_json(report));
}

}  // namespace

void register_project_commands(CommandTable& table) {
  table.add("list_project_files_command", CommandKind::Async, list_project_files);
  table.add("scan_project_command", CommandKind::Async, scan_project_command);
  table.add("query_git_diff_impact_command", CommandKind::Async, query_git_diff_impact_command);
  table.add("source_fingerprint_command", CommandKind::Async, source_fingerprint_command);
}

}  // namespace qv
