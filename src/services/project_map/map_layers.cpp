/*
 * Turns the modules and learning steps of a heuristic map into its layers and Mermaid texts.
 * finish_heuristic_map drives the work: it groups the modules by the first piece of their first
 * key file, then renders the diagrams, one of which is drawn from the layers just made. Modules,
 * layers, dependencies and steps refer to each other by id text alone. Node and edge lines pass
 * those ids through the same sanitising function, which is what makes an edge meet its nodes.
 */
#include "services/project_map/map_layers.h"

#include <algorithm>
#include <unordered_map>

namespace qv {

std::string first_path_segment(std::string_view path) {
  size_t i = 0;
  // Empty pieces are skipped: in "//src/a.c" the index moves from 0 to 1 to 2, then `end` is 5 and
  // "src" is returned. A path of separators alone runs out of the loop.
  while (i < path.size()) {
    size_t end = path.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) return std::string(path.substr(i, end - i));
    i = end + 1;
  }
  return "root";
}

bool is_top_level_file(std::string_view path) {
  const size_t start = path.find_first_not_of("/\\");
  // An empty path, or one of separators alone, names no file, although first_path_segment still
  // gives it the key "root".
  if (start == std::string_view::npos) return false;
  // A piece that nothing follows, not even a separator, is the file itself.
  return path.find_first_of("/\\", start) == std::string_view::npos;
}

bool is_test_file_name(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The stem ends at the first dot, so "args_test.pb.go" is judged by "args_test"; without a dot
  // it is the whole name.
  const size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  for (std::string_view mark : {"_test", "-test", "_spec", "-spec", "Test", "Tests"}) {
    // The strict size check wants something before the mark: "ArgsTest" matches, a bare "Test"
    // does not. Case counts too, so "latest" is no match.
    if (stem.size() > mark.size() && stem.ends_with(mark)) return true;
  }
  if (stem.starts_with("test_")) return true;
  // These marks lie beyond the first dot, where the stem check cannot see them: the stem of
  // "a.test.ts" is just "a".
  for (std::string_view mark : {".test.", ".spec."}) {
    if (name.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

std::string top_level_file_name(std::string_view file) {
  return std::string(file) + " 文件";
}

std::string group_layers_by_dir(std::string_view key) {
  if (key == "src") return "源码核心层";
  if (key == "lib") return "库与公共组件层";
  if (key == "inc" || key == "include") return "头文件与接口层";
  if (key == "doc" || key == "docs") return "文档层";
  if (key == "test" || key == "tests") return "测试与验证层";
  if (key == "root") return "项目根目录";
  return std::string(key) + "/ 模块区";
}

std::vector<ProjectMapLayer> group_chapter_modules(const std::vector<ProjectMapModule>& modules) {
  std::vector<ProjectMapLayer> layers;
  std::unordered_map<std::string, size_t> by_key;
  std::vector<bool> of_file;
  for (const ProjectMapModule& module : modules) {
    std::string key = module.key_files.empty() ? "root" : first_path_segment(module.key_files[0]);
    const bool file = !module.key_files.empty() && is_top_level_file(module.key_files[0]);
    // The value offered is the index the new layer will get; for a known key emplace keeps the
    // earlier index, so modules sharing a key join one layer.
    auto [it, added] = by_key.emplace(key, layers.size());
    if (added) {
      layers.push_back(
          {"layer-" + key, file ? top_level_file_name(key) : group_layers_by_dir(key), key, {}});
      // Grows in step with `layers`, so one index serves both.
      of_file.push_back(file);
    }
    layers[it->second].module_ids.push_back(module.id);
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    ProjectMapLayer& layer = layers[i];
    // `description` held the key until the group was complete.
    layer.description = "聚合 " + std::to_string(layer.module_ids.size()) +
                        " 个书籍模块，主要覆盖 " + layer.description +
                        (of_file[i] ? " 文件中的关键源码。" : " 目录下的关键源码。");
  }
  // Sorting has to come last: `by_key` and `of_file` hold positions in creation order, which the
  // sort upsets.
  std::stable_sort(
      layers.begin(), layers.end(),
      [](const ProjectMapLayer& a, const ProjectMapLayer& b) { return a.name < b.name; });
  return layers;
}

ProjectMapLearningStep new_learning_step(std::string id, std::string title, std::string kind,
                                         std::optional<std::string> reason) {
  ProjectMapLearningStep step;
  step.id = std::move(id);
  step.title = std::move(title);
  step.kind = std::move(kind);
  step.reason = std::move(reason);
  return step;
}

std::string mermaid_node_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (size_t i = 0; i < id.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(id[i]);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += static_cast<char>(c);
      continue;
    }
    out += '_';
    // One "_" per character: the continuation bytes of a UTF-8 sequence
    // belong to the character their lead byte opened.
    if (c >= 0xC0) {
      while (i + 1 < id.size() && (static_cast<unsigned char>(id[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

namespace {

// A node line: indentation, the id through mermaid_node_id, and the label
// between brackets and quotes, unescaped.
std::string node(const char* indent, std::string_view id, std::string_view label) {
  return std::string(indent) + mermaid_node_id(id) + "[\"" + std::string(label) + "\"]";
}

std::string edge(std::string_view from, std::string_view to) {
  return "  " + mermaid_node_id(from) + " --> " + mermaid_node_id(to);
}

}  // namespace

std::string mermaid_layers_diagram(const std::vector<ProjectMapLayer>& layers,
                                   const std::vector<ProjectMapModule>& modules) {
  std::string text = "flowchart TB";
  for (const ProjectMapLayer& layer : layers) {
    text += "\n  subgraph " + mermaid_node_id(layer.id) + "[\"" + layer.name + "\"]";
    for (const std::string& id : layer.module_ids) {
      // Where modules share an id, the first one supplies the title; an id without a module draws
      // nothing.
      auto module = std::find_if(modules.begin(), modules.end(),
                                 [&](const ProjectMapModule& m) { return m.id == id; });
      if (module != modules.end()) text += "\n" + node("    ", module->id, module->title);
    }
    text += "\n  end";
  }
  return text;
}

std::string mermaid_dependency_diagram(const std::vector<ProjectMapModule>& modules) {
  if (modules.empty()) return "flowchart LR\n  empty[\"暂无章节依赖关系\"]";
  std::string text = "flowchart LR";
  for (const ProjectMapModule& module : modules) {
    text += "\n" + node("  ", module.id, module.title);
    for (const std::string& dependency : module.depends_on) {
      // The arrow runs from prerequisite to dependent: "c2" depending on "c1" gives "c1 --> c2".
      text += "\n" + edge(dependency, module.id);
    }
  }
  return text;
}

std::string mermaid_learning_path_diagram(const std::vector<ProjectMapLearningStep>& steps) {
  if (steps.empty()) return "flowchart LR\n  empty[\"暂无推荐路径\"]";
  std::string text = "flowchart LR";
  for (size_t i = 0; i < steps.size(); ++i) {
    text += "\n" + node("  ", steps[i].id, steps[i].title);
    // The first step has no predecessor, so three steps give two edges.
    if (i > 0) text += "\n" + edge(steps[i - 1].id, steps[i].id);
  }
  return text;
}

void finish_heuristic_map(ProjectMap& map) {
  // Must precede the architecture diagram, which reads `map.layers`.
  map.layers = group_chapter_modules(map.modules);
  map.diagrams.architecture_layers = mermaid_layers_diagram(map.layers, map.modules);
  map.diagrams.module_dependencies = mermaid_dependency_diagram(map.modules);
  // The chain of learning steps is stored in the data-flow slot.
  map.diagrams.data_flow = mermaid_learning_path_diagram(map.learning_path);
  map.diagrams.learning_path.reset();
}

}  // namespace qv
