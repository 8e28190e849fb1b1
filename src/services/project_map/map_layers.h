// The pieces both heuristic maps (from a scan, from a book) share: the
// directory key of a file, layer names for well-known directories, the
// grouping of modules into layers, bare learning steps and the three Mermaid
// flowchart texts a heuristic map stores. All are pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/project_map/project_map.h"

namespace qv {

// The first non-empty piece of the path split at '/' and '\' ("src/net/io.rs"
// and "\src\main.c" give "src", "main.go" gives "main.go"); "root" when there
// is none.
std::string first_path_segment(std::string_view path);

// Whether a path names a file at the project's top, so that its first piece
// is the file itself ("main.go", "/README"), not a folder.
bool is_top_level_file(std::string_view path);

// Whether a file's name marks it as tests: "args_test.go", "a.test.ts",
// "a.spec.js", "test_args.py", "ArgsTest.java".
bool is_test_file_name(std::string_view name);

// The display name of a region made of one top-level file: "{file} 文件".
std::string top_level_file_name(std::string_view file);

// The display name of a layer for a directory key, compared exactly: "src",
// "lib", "inc"/"include", "doc"/"docs", "test"/"tests" and "root" have their
// own names; any other key gives "{key}/ 模块区".
std::string group_layers_by_dir(std::string_view key);

// One layer per directory key of the modules' first key files ("root" for a
// module without key files), holding the module ids in the order given, with
// the layers sorted by the UTF-8 bytes of their names (stable). A layer whose
// key is a top-level file is named and described as that file.
std::vector<ProjectMapLayer> group_chapter_modules(const std::vector<ProjectMapModule>& modules);

// A step with only these four fields set.
ProjectMapLearningStep new_learning_step(std::string id, std::string title, std::string kind,
                                         std::optional<std::string> reason);

// ASCII letters and digits kept, every other character (each non-ASCII one
// included) turned into one "_": "mod-entry" gives "mod_entry".
std::string mermaid_node_id(std::string_view id);

// "flowchart TB" with one subgraph per layer holding its modules' nodes.
std::string mermaid_layers_diagram(const std::vector<ProjectMapLayer>& layers,
                                   const std::vector<ProjectMapModule>& modules);

// "flowchart LR" with one node per module and an edge from each dependency.
std::string mermaid_dependency_diagram(const std::vector<ProjectMapModule>& modules);

// "flowchart LR" with the steps as a chain of nodes.
std::string mermaid_learning_path_diagram(const std::vector<ProjectMapLearningStep>& steps);

// Fills the layers and the three diagrams of a heuristic map from its modules
// (already sorted by order) and its finished learning path; the diagram of the
// learning path itself stays absent.
void finish_heuristic_map(ProjectMap& map);

}  // namespace qv
