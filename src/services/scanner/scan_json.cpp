/*
 * Turns a finished scan into its JSON reply. One template fills an object of either JSON kind, so
 * the two forms cannot drift apart in their fields, and the text form is dumped from the ordered
 * one. The file digests, the tree status and the memo are not written out.
 */
#include "services/scanner/scan.h"

namespace qv {
namespace {

// Fills an object of either JSON kind; ordered_json keeps the order of the
// calls.
template <class J>
J scan_json(const ProjectScanResult& s) {
  J out = J::object();
  out["projectName"] = s.project_name;
  out["sourcePath"] = s.source_path;
  out["sourceHash"] = s.source_hash;
  out["fileCount"] = s.file_count;
  out["totalLines"] = s.total_lines;
  J languages = J::array();
  for (const auto& l : s.languages) {
    J item = J::object();
    item["language"] = l.language;
    item["fileCount"] = l.file_count;
    item["lineCount"] = l.line_count;
    languages.push_back(std::move(item));
  }
  out["languages"] = std::move(languages);
  out["techStack"] = s.tech_stack;
  out["coreModules"] = s.core_modules;
  out["entryFiles"] = s.entry_files;
  out["sourceFiles"] = s.source_files;
  out["directoryTree"] = s.directory_tree;
  out["dependencySummary"] = s.dependency_summary;
  J summaries = J::array();
  for (const auto& f : s.core_file_summaries) {
    J item = J::object();
    item["path"] = f.path;
    item["lineCount"] = f.line_count;
    item["preview"] = f.preview;
    summaries.push_back(std::move(item));
  }
  out["coreFileSummaries"] = std::move(summaries);
  out["scannedAt"] = s.scanned_at;
  out["sourceFilesTotal"] = s.source_files_total;
  out["sourceFilesTruncated"] = s.source_files_truncated;
  // The key is written either way: a scan without a warning gives null, so a reader finds the same
  // keys in every reply.
  out["scanWarning"] = s.scan_warning ? J(*s.scan_warning) : J(nullptr);
  return out;
}

}  // namespace

Json scan_result_to_json(const ProjectScanResult& scan) {
  return scan_json<Json>(scan);
}

nlohmann::ordered_json scan_result_to_ordered_json(const ProjectScanResult& scan) {
  return scan_json<nlohmann::ordered_json>(scan);
}

std::string scan_result_to_json_text(const ProjectScanResult& scan) {
  // An indent of -1 gives the whole record on one line. Bytes that are not valid UTF-8 come out as
  // U+FFFD, where the default error handler would throw.
  return scan_result_to_ordered_json(scan).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

}  // namespace qv
