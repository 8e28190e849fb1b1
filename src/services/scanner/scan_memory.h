// The newest scans of this process, each kept as its reply with what it saw
// of its tree, so that a window that wants the scan of a project as the
// project is now (the project map's, opened on a project the main window has
// just scanned) is answered without reading the project again, for as long
// as nothing in the project has changed. Any thread may use it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/scanner/scan.h"

namespace qv {

// Scans kept at once; an older one gives way to a newer.
inline constexpr size_t kScansRemembered = 2;

// Keeps the reply text of `scan` (scanned with `excluded_paths`) in place of
// any earlier one of the same folder and exclusions.
void remember_scan(const ProjectScanResult& scan, const std::vector<std::string>& excluded_paths,
                   std::string reply_text);

// The reply text of the kept scan of `source_path` with `excluded_paths`
// (both exactly as given to the scan), when the folder still holds what that
// scan saw (TreeStatus::still_current); otherwise nothing.
std::optional<std::string> current_scan_reply(const std::string& source_path,
                                              const std::vector<std::string>& excluded_paths);

// What the kept scan of `source_path` with `excluded_paths` gives for the
// folder as it is now: its reply, when nothing it saw has changed; else,
// when only the contents of some of its files have (written in place, or
// saved by renaming a new file over the old), the scan brought up to date by
// reading those again (rescan_changed_files), for the caller to keep;
// else neither, and the folder is to be scanned.
struct KeptScanNow {
  std::optional<std::string> reply;
  std::optional<ProjectScanResult> refreshed;
};
KeptScanNow kept_scan_now(const std::string& source_path,
                          const std::vector<std::string>& excluded_paths);

}  // namespace qv
