#include "services/scanner/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "services/scanner/classify.h"
#include "services/scanner/walk.h"

namespace qv {
namespace {

// Entry files gathered while walking, before the ones shown are picked.
constexpr size_t kMaxEntryCandidates = 4096;

// The project's program entry among C, C++ and Java files of its root and
// "src/" that no name marks (a C program's main is in src/main.c as often as
// in src/cli.c): the first whose text defines main, those named main looked
// at first, then the shallower ones. Reads a bounded number of files, each
// only up to a bound.
std::optional<std::string> find_program_entry(const std::string& source_path,
                                              std::vector<std::string> candidates,
                                              const ListingLimits& limits) {
  auto stem_is_main = [](std::string_view rel) {
    std::string_view name = rel.substr(rel.rfind('/') + 1);
    return name.starts_with("main.") || name.starts_with("Main.");
  };
  auto rank = [&](const std::string& p) {
    return std::make_tuple(stem_is_main(p) ? 0 : 1, std::count(p.begin(), p.end(), '/'));
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const std::string& a, const std::string& b) {
                     return std::make_tuple(rank(a), std::string_view(a)) <
                            std::make_tuple(rank(b), std::string_view(b));
                   });
  if (candidates.size() > limits.max_program_reads) candidates.resize(limits.max_program_reads);
  for (std::string& rel : candidates) {
    try {
      std::string text =
          read_file_bytes(std::filesystem::path(source_path) / rel, limits.max_program_bytes);
      if (defines_program_entry(text, rel.ends_with(".java"))) return std::move(rel);
    } catch (const AppError&) {
      // Unreadable or too large: not the one to open.
    }
  }
  return std::nullopt;
}

}  // namespace

ProjectFileList list_project_files_walk(const std::string& source_path,
                                        const std::vector<std::string>& excluded_paths,
                                        const ListingLimits& limits) {
  struct stat st;
  if (stat(source_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw AppError::message("Not a directory: " + echoed(source_path));
  }
  ExclusionSet set = build_exclusion_set(source_path, excluded_paths);
  ProjectFileList list;
  std::vector<std::string> entries;
  std::vector<std::string> may_define_main;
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
    if (is_entry_file(rel)) {
      if (entries.size() < kMaxEntryCandidates) entries.push_back(rel);
    } else if (may_define_program_entry(rel) && may_define_main.size() < kMaxEntryCandidates) {
      may_define_main.push_back(rel);
    }
    if (list.files.size() < limits.max_listed) {
      list.files.push_back(std::move(rel));
    } else {
      list.truncated = true;
    }
  }
  list.file_count = static_cast<uint32_t>(counted);
  std::sort(list.files.begin(), list.files.end());
  if (std::none_of(entries.begin(), entries.end(),
                   [](const std::string& e) { return is_own_entry(e); })) {
    if (auto program = find_program_entry(source_path, std::move(may_define_main), limits)) {
      entries.push_back(std::move(*program));
    }
  }
  list.entry_files = pick_entry_files(std::move(entries), limits.max_entry_files);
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
