/*
 * Keeps the newest scans in one process-wide list under one mutex and answers from copies of its
 * entries. A refreshed scan is only returned, not stored here: the caller has to pass it to
 * remember_scan with its reply text.
 */
#include "services/scanner/scan_memory.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace qv {
namespace {

struct KeptScan {
  std::string source_path;
  std::vector<std::string> excluded_paths;
  std::shared_ptr<const std::string> reply;
  std::shared_ptr<const TreeStatus> tree;
  std::shared_ptr<const ScanMemo> memo;
};

// Guards the list that kept() returns. kept() takes no lock itself, so a caller must hold this one
// first.
std::mutex kept_mu;
std::deque<KeptScan>& kept() {
  static std::deque<KeptScan> scans;  // newest first
  return scans;
}

// The statuses of a kept scan are read outside the lock: a scan kept
// meanwhile only replaces the entry, and this one stays alive through its
// pointers.
KeptScan find_kept(const std::string& source_path, const std::vector<std::string>& excluded_paths) {
  std::lock_guard lock(kept_mu);
  for (const KeptScan& k : kept()) {
    if (k.source_path == source_path && k.excluded_paths == excluded_paths) return k;
  }
  // An entry with a null `tree` stands for no match, so callers test `tree` before they touch
  // `reply`.
  return {};
}

}  // namespace

void remember_scan(const ProjectScanResult& scan, const std::vector<std::string>& excluded_paths,
                   std::string reply_text) {
  KeptScan entry{scan.source_path, excluded_paths,
                 std::make_shared<const std::string>(std::move(reply_text)), scan.tree_status,
                 scan.memo};
  std::lock_guard lock(kept_mu);
  auto& scans = kept();
  // Leaves at most one entry per folder and exclusions. The exclusions compare as ordered lists,
  // so the same paths in another order count as a different scan.
  std::erase_if(scans, [&](const KeptScan& k) {
    return k.source_path == entry.source_path && k.excluded_paths == entry.excluded_paths;
  });
  scans.push_front(std::move(entry));
  while (scans.size() > kScansRemembered) scans.pop_back();
}

std::optional<std::string> current_scan_reply(const std::string& source_path,
                                              const std::vector<std::string>& excluded_paths) {
  KeptScan found = find_kept(source_path, excluded_paths);
  if (!found.tree || !found.tree->still_current(source_path)) return std::nullopt;
  return *found.reply;
}

KeptScanNow kept_scan_now(const std::string& source_path,
                          const std::vector<std::string>& excluded_paths) {
  KeptScan found = find_kept(source_path, excluded_paths);
  KeptScanNow now;
  if (!found.tree) return now;
  // Without a memo no file can be taken over, which leaves only the old reply or nothing.
  if (!found.memo) {
    if (found.tree->still_current(source_path)) now.reply = *found.reply;
    return now;
  }
  // Every status is read once: when none has changed, nothing else is.
  Rescan rescan = rescan_changed_files(source_path, excluded_paths, *found.tree, *found.memo);
  if (rescan.unchanged) now.reply = *found.reply;
  now.refreshed = std::move(rescan.scan);
  return now;
}

}  // namespace qv
