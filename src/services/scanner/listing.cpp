#include "services/scanner/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

#include "common/app_error.h"
#include "services/scanner/classify.h"
#include "services/scanner/walk.h"

namespace qv {

ProjectFileList list_project_files_walk(const std::string& source_path,
                                        const std::vector<std::string>& excluded_paths,
                                        const ListingLimits& limits) {
  struct stat st;
  if (stat(source_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw AppError::message("Not a directory: " + source_path);
  }
  ExclusionSet set = build_exclusion_set(source_path, excluded_paths);
  ProjectFileList list;
  // Several threads walk; the limits hold across all of them. Which files are
  // met first is up to the file system and the threads, as with any listing
  // order.
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::atomic<uint64_t> counted{0}, listed{0}, entries{0};
  std::atomic<bool> stopped{false}, truncated{false};
  std::vector<std::vector<std::string>> files(threads), entry_files(threads);
  parallel_walk(source_path, set, threads, [&](WalkFile& file, size_t worker) {
    if (++counted > limits.max_counted) {
      stopped = true;
      return false;
    }
    if (!is_config_or_doc(file.rel)) return true;
    std::string rel = rel_text(file.rel);
    if (is_entry_file(rel) && entries++ < limits.max_entry_files) {
      entry_files[worker].push_back(rel);
    }
    if (listed++ < limits.max_listed) {
      files[worker].push_back(std::move(rel));
    } else {
      truncated = true;
    }
    return true;
  });
  list.file_count =
      static_cast<uint32_t>(std::min<uint64_t>(counted.load(), uint64_t{limits.max_counted} + 1));
  list.truncated = truncated;
  for (size_t w = 0; w < threads; ++w) {
    list.files.insert(list.files.end(), std::make_move_iterator(files[w].begin()),
                      std::make_move_iterator(files[w].end()));
    list.entry_files.insert(list.entry_files.end(), entry_files[w].begin(), entry_files[w].end());
  }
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

Json project_file_list_to_json(const ProjectFileList& list) {
  Json out = Json::object();
  out["files"] = list.files;
  out["fileCount"] = list.file_count;
  out["truncated"] = list.truncated;
  out["entryFiles"] = list.entry_files;
  out["warning"] = list.warning ? Json(*list.warning) : Json(nullptr);
  return out;
}

}  // namespace qv
