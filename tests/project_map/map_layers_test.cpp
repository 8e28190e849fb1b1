// The pieces both heuristic maps share: directory keys, layer names, the
// grouping into layers and the three Mermaid texts, byte for byte.
#include "services/project_map/map_layers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Sets just the fields that grouping and drawing are tested on; summary, core focus and order keep
// their defaults. The arguments are taken by value and moved into the module.
ProjectMapModule module(std::string id, std::string title, std::vector<std::string> key_files,
                        std::vector<std::string> depends_on = {}) {
  ProjectMapModule m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.key_files = std::move(key_files);
  m.depends_on = std::move(depends_on);
  return m;
}

TEST(MapLayers, DirectoryKeysAndLayerNames) {
  // Both slash kinds separate, and empty pieces are skipped, so "//a//b" gives "a". A path without
  // any piece gives "root".
  const std::pair<const char*, const char*> keys[] = {
      {"src/net/io.rs", "src"}, {"/lib/a.c", "lib"},  {"main.go", "main.go"},
      {"\\src\\main.c", "src"}, {"//a//b", "a"},      {"", "root"},
      {"///", "root"},          {"README", "README"},
  };
  for (auto [path, key] : keys) EXPECT_EQ(first_path_segment(path), key) << path;
  // Known folder names are matched exactly, case included: "src" has its own name, while "Src"
  // falls through to the general form built from the key.
  const std::pair<const char*, const char*> names[] = {
      {"src", "源码核心层"},         {"lib", "库与公共组件层"},  {"inc", "头文件与接口层"},
      {"include", "头文件与接口层"}, {"doc", "文档层"},          {"docs", "文档层"},
      {"test", "测试与验证层"},      {"tests", "测试与验证层"},  {"root", "项目根目录"},
      {"Src", "Src/ 模块区"},        {"tools", "tools/ 模块区"}, {"core", "core/ 模块区"},
  };
  for (auto [key, name] : names) EXPECT_EQ(group_layers_by_dir(key), name) << key;
  // A piece that nothing follows is a file; one with a separator after it is a folder.
  const std::pair<const char*, bool> files[] = {
      {"main.go", true},     {"/README", true}, {"src/a.rs", false}, {"src/", false},
      {"\\lib\\a.c", false}, {"", false},       {"///", false},
  };
  for (auto [path, file] : files) EXPECT_EQ(is_top_level_file(path), file) << path;
  // The test marker must be set off from the rest of the name, by an underscore, a dot or a
  // capital. That is why "latest.go" and "contest.py" do not count although "test" stands in them,
  // and neither does a bare "test.go".
  const std::pair<const char*, bool> tests[] = {
      {"args_test.go", true},  {"a.test.ts", true},
      {"a.spec.js", true},     {"test_args.py", true},
      {"ArgsTest.java", true}, {"pkg/x_test.go", true},
      {"args.go", false},      {"latest.go", false},
      {"contest.py", false},   {"testing_helpers.go", false},
      {"test.go", false},
  };
  for (auto [name, test] : tests) EXPECT_EQ(is_test_file_name(name), test) << name;
}

TEST(MapLayers, GroupsByFirstKeyFileAndSortsByNameBytes) {
  // Module a also lists a file under tests, but its first key file decides, so it joins b in the
  // src layer. A module without key files and one whose first path is empty both land in root.
  auto layers = group_chapter_modules({
      module("a", "A", {"src/a.rs", "tests/x.rs"}),
      module("t", "T", {"tests/t.rs"}),
      module("b", "B", {"\\src\\b.rs"}),
      module("n", "N", {}),
      module("e", "E", {""}),
      module("r", "R", {"README"}),
      module("z", "Z", {"zeta/z.rs"}),
  });
  std::vector<std::string> got;
  for (const auto& l : layers) {
    std::string ids;
    for (const auto& id : l.module_ids) ids += id;
    got.push_back(l.id + "|" + l.name + "|" + ids + "|" + l.description);
  }
  // Layers are ordered by the UTF-8 bytes of their names, not by id or size: "R" (0x52), "z"
  // (0x7A), then the Chinese names starting with E6 B5, E6 BA and E9. Modules inside a layer keep
  // their input order, hence "ab" and "ne".
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "layer-README|README 文件|r|聚合 1 个书籍模块，主要覆盖 README "
                "文件中的关键源码。",
                "layer-zeta|zeta/ 模块区|z|聚合 1 个书籍模块，主要覆盖 zeta 目录下的关键源码。",
                "layer-tests|测试与验证层|t|聚合 1 个书籍模块，主要覆盖 tests 目录下的关键源码。",
                "layer-src|源码核心层|ab|聚合 2 个书籍模块，主要覆盖 src 目录下的关键源码。",
                "layer-root|项目根目录|ne|聚合 2 个书籍模块，主要覆盖 root 目录下的关键源码。",
            }));
  EXPECT_TRUE(group_chapter_modules({}).empty());
}

TEST(MapLayers, DiagramTextsOfTheWorkedExample) {
  std::vector<ProjectMapModule> modules{module("mod-entry", "程序入口", {"src/main.rs"}),
                                        module("mod-0-src", "src", {"src/lib.rs"}, {"mod-entry"})};
  // The second layer refers to a module id that is not in the list. Its subgraph is still drawn,
  // with no node inside.
  std::vector<ProjectMapLayer> layers{
      {"layer-src", "源码核心层", "", {"mod-entry", "mod-0-src"}},
      {"layer-main.go", "main.go/ 模块区", "", {"gone"}},
  };
  EXPECT_EQ(mermaid_layers_diagram(layers, modules),
            "flowchart TB\n"
            "  subgraph layer_src[\"源码核心层\"]\n"
            "    mod_entry[\"程序入口\"]\n"
            "    mod_0_src[\"src\"]\n"
            "  end\n"
            "  subgraph layer_main_go[\"main.go/ 模块区\"]\n"
            "  end");
  // An unknown dependency gets an arrow but no labelled node line. Arrows run from the dependency
  // to the module that needs it.
  modules[1].depends_on.push_back("missing-id");
  EXPECT_EQ(mermaid_dependency_diagram(modules),
            "flowchart LR\n"
            "  mod_entry[\"程序入口\"]\n"
            "  mod_0_src[\"src\"]\n"
            "  mod_entry --> mod_0_src\n"
            "  missing_id --> mod_0_src");
  // Without layers the header stands alone, whereas the dependency text gets a placeholder node
  // when there are no modules.
  EXPECT_EQ(mermaid_layers_diagram({}, modules), "flowchart TB");
  EXPECT_EQ(mermaid_dependency_diagram({}), "flowchart LR\n  empty[\"暂无章节依赖关系\"]");
}

TEST(MapLayers, LearningPathChainAndNodeIds) {
  EXPECT_EQ(mermaid_learning_path_diagram({}), "flowchart LR\n  empty[\"暂无推荐路径\"]");
  std::vector<ProjectMapLearningStep> steps{new_learning_step("overview", "项目概览", "k", "r")};
  // One step has no predecessor, so no arrow is drawn; each later step adds its node and then the
  // arrow from the step before.
  EXPECT_EQ(mermaid_learning_path_diagram(steps), "flowchart LR\n  overview[\"项目概览\"]");
  steps.push_back(new_learning_step("第一章", "A \"quoted\" label", "k", std::nullopt));
  steps.push_back(new_learning_step("第二章", "B", "k", std::nullopt));
  // Chinese ids of equal length collide into one node id, as drawn.
  EXPECT_EQ(mermaid_learning_path_diagram(steps),
            "flowchart LR\n"
            "  overview[\"项目概览\"]\n"
            "  ___[\"A \"quoted\" label\"]\n"
            "  overview --> ___\n"
            "  ___[\"B\"]\n"
            "  ___ --> ___");
  EXPECT_EQ(mermaid_node_id("a_b-c.d9Z"), "a_b_c_d9Z");
  // One underscore replaces one character, not one byte: the two-byte é and the four-byte emoji
  // give two underscores in total.
  EXPECT_EQ(mermaid_node_id("9é😀"), "9__");
  EXPECT_EQ(mermaid_node_id(""), "");

  ProjectMapLearningStep bare = new_learning_step("s", "S", "chapter", std::nullopt);
  // Filled by hand from a default step, to show that the helper sets nothing beyond id, title and
  // kind when no reason is given.
  ProjectMapLearningStep expected;
  expected.id = "s";
  expected.title = "S";
  expected.kind = "chapter";
  EXPECT_EQ(bare, expected);
}

}  // namespace
}  // namespace qv
