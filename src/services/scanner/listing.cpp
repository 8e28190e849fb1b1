#include "services/scanner/listing.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/app_error.h"
#include "common/text.h"
#include "services/scanner/classify.h"
#include "services/scanner/walk.h"

namespace qv {

ProjectFileList list_project_files_walk(const std::string& source_path,
                                        const std::vector<std::string>& excluded_paths,
                                        const ListingLimits& limits) {
  struct stat st;
  if (stat(source_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw AppError::message("Not a directory: " + echoed(source_path));
  }
  ExclusionSet set = build_exclusion_set(source_path, excluded_paths);
  ProjectFileList list;
  // One ordered walk: which files fill the limits is decided by the walk order
  // alone, so the same tree always gives the same answer.
  ProjectWalker walker(source_path, set, /*sorted=*/false, WalkStatus::NoTimes);
  uint64_t counted = 0;
  bool stopped = false;
  WalkFile file;
  while (walker.next(file)) {
    if (file.outside) continue;  // a link out of the project is never listed
    if (++counted > limits.max_counted) {
      stopped = true;
      break;
    }
    if (!is_config_or_doc(file.rel)) continue;
    std::string rel = rel_text(file.rel);
    if (is_entry_file(rel) && list.entry_files.size() < limits.max_entry_files) {
      list.entry_files.push_back(rel);
    }
    if (list.files.size() < limits.max_listed) {
      list.files.push_back(std::move(rel));
    } else {
      list.truncated = true;
    }
  }
  list.file_count = static_cast<uint32_t>(counted);
  std::sort(list.files.begin(), list.files.end());
  std::sort(list.entry_files.begin(), list.entry_files.end());
  list.entry_files.erase(std::unique(list.entry_files.begin(), list.entry_files.end()),
                         list.entry_files.end());
  if (stopped) {
    list.warning = "目录过大，列表在遍历 " + std::to_string(limits.max_counted) +
                   " 个文件后停止。请打开更小的子目录或配置排除路径。";
  } else if (list.truncated) {
    std::string n = std::to_string(limits.max_listed);
    list.warning = "可浏览的源码文件超过 " + n + " 个，侧栏仅加载前 " + n + " 条。";
  }
  return list;
}

nlohmann::ordered_json project_file_list_to_json(const ProjectFileList& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["files"] = list.files;
  out["fileCount"] = list.file_count;
  out["truncated"] = list.truncated;
  out["entryFiles"] = list.entry_files;
  out["warning"] = list.warning ? nlohmann::ordered_json(*list.warning) : nullptr;
  return out;
}

}  // namespace qv
