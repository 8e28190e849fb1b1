// The scan of a project folder: one ordered walk that counts files and lines
// per language, fingerprints the files' contents, lists its files and entry
// files, and gathers what the summaries need.
//
// Files are read on several threads and the results merged in walk order, so
// a scan answers exactly what a scan on one thread would. A scan only reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "services/scanner/fingerprint.h"
#include "services/scanner/project_shape.h"
#include "services/scanner/tree_status.h"

namespace qv {

// What a scan read of the files it counted, kept beside it (see
// rescan_changed_files).
struct ScanMemo;

struct ProjectScanResult {
  std::string project_name;
  std::string source_path;
  std::string source_hash;
  uint32_t file_count = 0;
  uint64_t total_lines = 0;
  std::vector<LanguageStat> languages;
  std::vector<std::string> tech_stack;
  std::vector<std::string> core_modules;
  std::vector<std::string> entry_files;
  std::vector<std::string> source_files;
  std::string directory_tree;
  std::string dependency_summary;
  std::vector<FileSummary> core_file_summaries;
  std::string scanned_at;
  uint32_t source_files_total = 0;
  bool source_files_truncated = false;
  std::optional<std::string> scan_warning;
  // The content digest of each file `source_hash` covers (not part of the
  // reply): change detection keeps it to compare a later tree with.
  std::vector<FileDigest> file_digests;
  // What the scan saw of the tree, to tell later whether it still holds what
  // was scanned (not part of the reply).
  std::shared_ptr<const TreeStatus> tree_status;
  // What was read of each file, for a later scan to take over the files that
  // have not changed since (not part of the reply); none when the scan
  // stopped at its limit or passed over a file.
  std::shared_ptr<const ScanMemo> memo;
};

struct ScanLimits {
  uint32_t max_files = 250000;  // the walk stops before the next file
  size_t max_paths = 25000;     // paths kept in `source_files`
  size_t threads = 0;           // readers; 0: one per usable processor, at most 8
};

// Files up to this size are read and counted exactly; larger ones are
// estimated at 48 bytes a line.
inline constexpr uint64_t kExactCountMaxBytes = 524288;

// Scans `source_path` (used as given). Throws AppError::message: "Not a
// directory: {}" when it is not an existing folder. A counted file whose status
// or content cannot be read is left out with a line on the error stream.
ProjectScanResult scan_project(const std::string& source_path,
                               const std::vector<std::string>& excluded_paths,
                               const ScanLimits& limits = {});

// The scan of `source_path` with `excluded_paths` as the folder is now, made
// from an earlier scan of it (its tree status and memo) by reading again only
// the files whose status has changed, when nothing else has: none of the
// root's files read beside the walk, and where a folder has changed (a file
// saved by renaming a new one over it), a walk of the project that yields
// the same files as before. `scan` holds what scan_project would answer now;
// it is empty when nothing has changed (`unchanged`), or when the earlier scan
// cannot tell or too many files have changed for this to be worth it.
struct Rescan {
  bool unchanged = false;
  std::optional<ProjectScanResult> scan;
};
Rescan rescan_changed_files(const std::string& source_path,
                            const std::vector<std::string>& excluded_paths, const TreeStatus& tree,
                            const ScanMemo& memo);

// Lines of a file's bytes: its '\n' bytes, plus one when the last byte that is
// not '\r' exists and is not '\n'.
uint64_t count_lines(std::string_view bytes);

std::string to_hex_lower(const std::array<uint8_t, 32>& digest);

// The reply form; objects of Json keep their keys in byte order.
Json scan_result_to_json(const ProjectScanResult& scan);

// The compact JSON text with the keys in the record's own order.
std::string scan_result_to_json_text(const ProjectScanResult& scan);
// The same record with its keys in declared order, for replies.
nlohmann::ordered_json scan_result_to_ordered_json(const ProjectScanResult& scan);

}  // namespace qv
