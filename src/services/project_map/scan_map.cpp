/*
 * Builds a project map from a scan result by fixed rules and stores it in the project's data
 * folder. Modules come from the entry files and core modules, or from the top-level folders when
 * the scan names neither. The learning path is derived from those modules, so they must be made
 * first, while key functions come from opening the project's files again. `finish_heuristic_map`
 * runs last, on the filled map. A project file that can't be read costs only its own symbols, but
 * a failed write fails the build.
 */
#include "services/project_map/scan_map.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/project_map/map_layers.h"
#include "services/project_map/map_store.h"
#include "services/scanner/classify.h"
#include "services/source_slice/project_files.h"
#include "services/symbols/symbols.h"

namespace qv {
namespace {

// Applies to source files and other files separately while picking.
constexpr size_t kModuleKeyFiles = 12;
// Caps only the fallback list taken from the scan's core file summaries.
constexpr size_t kSummaryKeyFiles = 8;
constexpr size_t kDirectoryModules = 8;
// Limits how many files are opened for symbols; the next limit cuts the symbols themselves, after
// sorting.
constexpr size_t kKeyFunctionFiles = 12;
constexpr size_t kKeyFunctions = 30;

// The optional texts and message fields stay empty. `order` is the module's position, counted from
// 1 by the callers.
ProjectMapModule new_module(std::string id, std::string title, std::string summary,
                            std::string core_focus, std::vector<std::string> key_files,
                            std::vector<std::string> depends_on, uint32_t order) {
  ProjectMapModule m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.summary = std::move(summary);
  m.core_focus = std::move(core_focus);
  m.key_files = std::move(key_files);
  m.depends_on = std::move(depends_on);
  m.order = order;
  return m;
}

// The key files of a module, picked from the files of its folder in order:
// its source files when it has any, else the others; at most twelve.
class ModuleKeyFiles {
 public:
  // False once twelve source files are in: nothing later changes the pick.
  bool add(const std::string& path) {
    // One source file outweighs all the others: after twelve other files and a single source file,
    // `take` returns just that source file. That is why a full `other_` doesn't end the search.
    if (is_source_file(path)) {
      source_.push_back(path);
    } else if (other_.size() < kModuleKeyFiles) {
      other_.push_back(path);
    }
    // Source files aren't capped here, so callers must stop at the first false to keep the limit
    // of twelve.
    return source_.size() < kModuleKeyFiles;
  }
  bool empty() const { return source_.empty() && other_.empty(); }
  // Moves the chosen list out, so this has to be the last call on the object.
  std::vector<std::string> take() { return std::move(source_.empty() ? other_ : source_); }

 private:
  std::vector<std::string> source_, other_;
};

// The key files of a core module: those of its own folder (never of a folder
// of the same name elsewhere in the tree); else, when the scan's path list was
// cut short before reaching them, the core files it previewed there.
std::vector<std::string> core_module_files(const ProjectScanResult& scan, const std::string& name) {
  // Brings the name to the form of a path prefix: "src\core\" becomes "src/core/". The closing
  // slash keeps "src/core2/a.cpp" out of the module "src/core".
  std::string folder = name;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.ends_with('/')) folder.pop_back();
  folder += '/';
  ModuleKeyFiles picked;
  for (const std::string& path : scan.source_files) {
    if (path.starts_with(folder) && !picked.add(path)) break;
  }
  if (!picked.empty()) return picked.take();
  std::vector<std::string> files;
  // Taken in summary order up to eight, without preferring source files.
  for (const FileSummary& summary : scan.core_file_summaries) {
    if (summary.path.starts_with(folder)) {
      files.push_back(summary.path);
      if (files.size() == kSummaryKeyFiles) break;
    }
  }
  return files;
}

// Modules of the top-level folders, largest first, when a scan names neither
// entry files nor core modules. Groups of equal size keep the order in which
// the source list first reaches them.
std::vector<ProjectMapModule> directory_modules(const ProjectScanResult& scan) {
  struct Group {
    std::string key;
    std::vector<std::string> files;
    bool file = false;   // a top-level file, not a folder
    bool test = false;   // a file of tests
    uint64_t lines = 0;  // its size, when the scan read it
  };
  std::vector<Group> groups;
  // Holds indexes into `groups` rather than pointers, since the vector may move its elements as it
  // grows.
  std::unordered_map<std::string, size_t> by_key;
  for (const std::string& path : scan.source_files) {
    // `groups.size()` is the index a new group is about to get; for a known key `emplace` changes
    // nothing and returns the old index. Keys src, lib, src give indexes 0, 1, 0.
    auto [it, added] = by_key.emplace(first_path_segment(path), groups.size());
    if (added) groups.push_back({it->first, {}, is_top_level_file(path), false, 0});
    groups[it->second].files.push_back(path);
  }
  // Only single-file groups are given `test` and `lines`. Folders keep false and 0, so a folder
  // with one file sorts after a code file of known length but before a test file.
  for (Group& group : groups) {
    if (!group.file) continue;
    group.test = is_test_file_name(group.key);
    for (const FileSummary& summary : scan.core_file_summaries) {
      if (summary.path == group.key) group.lines = summary.line_count;
    }
  }
  // Larger groups first; among single files, the scan's evidence decides:
  // files of code before files of tests, then the larger files it read.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    // With one folder of five files, a test file of 200 lines and a code file of 50, the result is
    // folder, code file, test file.
    if (a.files.size() != b.files.size()) return a.files.size() > b.files.size();
    if (a.test != b.test) return !a.test;
    return a.lines > b.lines;
  });
  // Must follow the sort, so that the groups dropped are the lowest ranked.
  if (groups.size() > kDirectoryModules) groups.resize(kDirectoryModules);
  std::vector<ProjectMapModule> modules;
  for (Group& group : groups) {
    const std::string& key = group.key;
    // The lists are cut to twelve only now, because the sort needed the full file counts.
    ModuleKeyFiles picked;
    for (const std::string& path : group.files) {
      if (!picked.add(path)) break;
    }
    group.files = picked.take();
    if (group.file) {
      // Keys are unique in `by_key`, so the ids are unique as well. The order is computed before
      // the module is added, which makes the first one 1.
      modules.push_back(new_module("mod-seg-" + key, top_level_file_name(key), "顶层源文件：" + key,
                                   "阅读 " + key + " 文件的源码", std::move(group.files), {},
                                   static_cast<uint32_t>(modules.size() + 1)));
      continue;
    }
    modules.push_back(new_module("mod-seg-" + key, group_layers_by_dir(key),
                                 "按顶层目录聚合的模块：" + key, "浏览 " + key + " 下的主要源文件",
                                 std::move(group.files), {},
                                 static_cast<uint32_t>(modules.size() + 1)));
  }
  return modules;
}

std::vector<ProjectMapModule> scan_modules(const ProjectScanResult& scan) {
  std::vector<ProjectMapModule> modules;
  const bool has_entry = !scan.entry_files.empty();
  if (has_entry) {
    modules.push_back(new_module("mod-entry", "程序入口",
                                 "入口文件：" + join_texts(scan.entry_files, "、"),
                                 "理解程序从哪里启动、主流程如何展开", scan.entry_files, {}, 1));
  }
  // Each core module depends on the entry module alone, and only when there is one, so no
  // dependency names a module that isn't in the map.
  for (size_t i = 0; i < scan.core_modules.size(); ++i) {
    const std::string& name = scan.core_modules[i];
    std::vector<std::string> depends_on;
    if (has_entry) depends_on.push_back("mod-entry");
    modules.push_back(
        new_module("mod-" + std::to_string(i) + "-" + name, name, "扫描识别的核心模块：" + name,
                   name + " 目录/模块下的关键实现与协作关系", core_module_files(scan, name),
                   std::move(depends_on), static_cast<uint32_t>(modules.size() + 1)));
  }
  // The folder grouping is a fallback for the whole list; a single entry file or core module is
  // enough to turn it off.
  if (modules.empty()) modules = directory_modules(scan);
  // The learning path follows the order of this list, so it must leave here sorted by `order`.
  std::stable_sort(modules.begin(), modules.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  return modules;
}

std::vector<ProjectMapLearningStep> scan_learning_path(
    const ProjectScanResult& scan, const std::vector<ProjectMapModule>& modules) {
  std::vector<ProjectMapLearningStep> steps;
  const std::string stack = scan.tech_stack.empty() ? "待识别" : join_texts(scan.tech_stack, "、");
  steps.push_back(new_learning_step("overview", "项目概览", "overview",
                                    "先建立全局印象：" + std::to_string(scan.file_count) +
                                        " 文件 / " + std::to_string(scan.total_lines) +
                                        " 行 / 技术栈 " + stack));
  // Points into `modules`, which must not change while the steps are being built.
  std::unordered_map<std::string, const ProjectMapModule*> by_id;
  for (const ProjectMapModule& m : modules) by_id.emplace(m.id, &m);
  for (const ProjectMapModule& m : modules) {
    // The core focus serves as the reason only for modules without dependencies; the others name
    // what to read first, so a module depending on "mod-entry" gets "建议在 程序入口 之后阅读。".
    std::string reason = m.core_focus;
    if (!m.depends_on.empty()) {
      std::vector<std::string> titles;
      for (const std::string& id : m.depends_on) {
        // Turns ids into titles, passing over ids that no module has.
        if (auto it = by_id.find(id); it != by_id.end()) titles.push_back(it->second->title);
      }
      reason = "建议在 " + join_texts(titles, "、") + " 之后阅读。";
    }
    // The step takes over the module's id, which ties the two together.
    steps.push_back(new_learning_step(m.id, m.title, "module", std::move(reason)));
  }
  return steps;
}

// The symbols of the entry files and core files, the first thirty by path and
// line.
std::vector<KeyFunctionEntry> scan_key_functions(const ProjectScanResult& scan) {
  std::vector<std::string> files;
  std::unordered_set<std::string> listed;
  for (const std::string& path : scan.entry_files) {
    files.push_back(path);
    listed.insert(path);
  }
  for (const FileSummary& summary : scan.core_file_summaries) {
    // A core file that is also an entry file, or is summarised twice, is added only once.
    if (listed.insert(summary.path).second) files.push_back(summary.path);
  }
  // Entry files stand first, so they win the places: three of them leave room for nine core files.
  if (files.size() > kKeyFunctionFiles) files.resize(kKeyFunctionFiles);

  std::vector<KeyFunctionEntry> functions;
  // Kept in an optional so that construction can fail inside the `try` while the folder stays
  // usable after it.
  std::optional<ContainedFolder> project;
  try {
    project.emplace(scan.source_path);
  } catch (const AppError&) {
    return functions;  // without its folder, the project gives no symbols
  }
  for (const std::string& path : files) {
    UniqueFd file = open_project_file(*project, path);
    if (!file) continue;
    std::string text;
    try {
      text = read_open_file(file.get(), path, kMaxOpenFileBytes);
    } catch (const AppError&) {
      continue;
    }
    // Symbol names end up in the map, and a map text that isn't UTF-8 makes
    // `project_map_to_pretty_text` throw, so one such file could fail the whole write.
    if (!is_valid_utf8(text)) continue;
    for (SourceSymbol& symbol : extract_symbols(text, path)) {
      // Filled by position, so this list must follow the field order of KeyFunctionEntry. The scan
      // supplies no chapters, facts or significance.
      functions.push_back(KeyFunctionEntry{std::move(symbol.name),
                                           std::move(symbol.kind),
                                           path,
                                           symbol.startLine,
                                           symbol.endLine,
                                           {},
                                           0,
                                           std::nullopt});
    }
  }
  // From here on the path decides, not the entry-first order: if "lib/a.cpp" alone gives thirty
  // symbols, "src/main.cpp" gets no place. Symbols starting on the same line keep their extraction
  // order.
  std::stable_sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) {
    if (a.file_path != b.file_path) return a.file_path < b.file_path;
    return a.start_line < b.start_line;
  });
  if (functions.size() > kKeyFunctions) functions.resize(kKeyFunctions);
  return functions;
}

std::string scan_summary(const ProjectScanResult& scan) {
  const std::string counts = scan.project_name + " 共 " + std::to_string(scan.file_count) +
                             " 个源文件、" + std::to_string(scan.total_lines) + " 行代码。";
  // A summary of white space counts as none, and the reading advice then takes its place after the
  // counts.
  std::string_view dependencies = trim_unicode(scan.dependency_summary);
  if (dependencies.empty()) return counts + "建议先阅读入口与核心模块，再深入子系统。";
  return std::string(dependencies) + "。" + counts;
}

}  // namespace

// The time is passed in, so this function reads no clock; the map depends on the scan, that time
// and the project's files on disk.
ProjectMap scan_project_map(const ProjectScanResult& scan, std::string built_at) {
  ProjectMap map;
  map.version = 1;
  map.built_at = std::move(built_at);
  map.map_source = "scan-heuristic";
  map.overview.project_name = scan.project_name;
  map.overview.book_title = scan.project_name + " 项目地图";
  map.overview.summary = scan_summary(scan);
  map.overview.tech_stack = scan.tech_stack;
  map.modules = scan_modules(scan);
  // Uses `map.modules`, so it can't move above the line that fills them.
  map.learning_path = scan_learning_path(scan, map.modules);
  map.key_functions = scan_key_functions(scan);
  finish_heuristic_map(map);
  return map;
}

ProjectMap build_scan_project_map(const ProjectScanResult& scan) {
  ProjectMap map = scan_project_map(scan, now_rfc3339());
  // `project_map_path` creates the folder that the write then opens. The map is complete before
  // either runs, so a failure while building leaves the stored copy as it was.
  write_built_project_map(project_map_path(scan.source_path), map);
  return map;
}

}  // namespace qv
