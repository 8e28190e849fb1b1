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
};

std::mutex kept_mu;
std::deque<KeptScan>& kept() {
  static std::deque<KeptScan> scans;  // newest first
  return scans;
}

}  // namespace

void remember_scan(const ProjectScanResult& scan, const std::vector<std::string>& excluded_paths,
                   std::string reply_text) {
  KeptScan entry{scan.source_path, excluded_paths,
                 std::make_shared<const std::string>(std::move(reply_text)), scan.tree_status};
  std::lock_guard lock(kept_mu);
  auto& scans = kept();
  std::erase_if(scans, [&](const KeptScan& k) {
    return k.source_path == entry.source_path && k.excluded_paths == entry.excluded_paths;
  });
  scans.push_front(std::move(entry));
  while (scans.size() > kScansRemembered) scans.pop_back();
}

std::optional<std::string> current_scan_reply(const std::string& source_path,
                                              const std::vector<std::string>& excluded_paths) {
  KeptScan found;
  {
    std::lock_guard lock(kept_mu);
    for (const KeptScan& k : kept()) {
      if (k.source_path == source_path && k.excluded_paths == excluded_paths) {
        found = k;
        break;
      }
    }
  }
  // The statuses are read outside the lock: a scan kept meanwhile only
  // replaces the entry, and this one stays alive through its pointers.
  if (!found.tree || !found.tree->still_current(source_path)) return std::nullopt;
  return *found.reply;
}

}  // namespace qv
