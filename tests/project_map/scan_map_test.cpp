// The scan-heuristic map: modules, layers, learning path, key functions and
// summary from a scan, and its storage as the project's copy.
#include "services/project_map/scan_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "common/app_error.h"
#include "project_map/map_fixture.h"
#include "services/project_map/map_store.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The build time is passed in rather than read from the clock, which keeps the output the same on
// each run and lets it be compared with a golden file.
constexpr const char* kBuiltAt = "2026-03-08T10:00:00+00:00";

// Joins id, title and order into one text per module, so a single comparison checks these fields
// and the sequence of the list.
std::vector<std::string> ids(const std::vector<ProjectMapModule>& modules) {
  std::vector<std::string> out;
  for (const auto& m : modules) out.push_back(m.id + "|" + m.title + "|" + std::to_string(m.order));
  return out;
}

TEST(ScanMap, EntryAndCoreModuleGolden) {
  test::TempDir project;
  // The sources really exist on disk because key functions are read from the files under
  // source_path. The scan record below is filled by hand to agree with them: 6 lines here and 3 in
  // lib.rs make its total of 9.
  project.write("src/main.rs", "fn main() {\n    run();\n}\n\nfn run() {\n}\n");
  project.write("src/lib.rs", "pub struct Counter {\n    n: u32,\n}\n");
  ProjectScanResult scan;
  scan.project_name = "counter";
  scan.source_path = project.path().string();
  scan.file_count = 2;
  scan.total_lines = 9;
  scan.tech_stack = {"Rust", "Cargo"};
  scan.core_modules = {"src"};
  scan.entry_files = {"src/main.rs"};
  scan.source_files = {"src/lib.rs", "src/main.rs"};
  scan.dependency_summary = "  Rust crate without dependencies \n";
  scan.core_file_summaries = {{"src/lib.rs", 3, ""}, {"src/main.rs", 6, ""}};
  ProjectMap map = scan_project_map(scan, kBuiltAt);
  EXPECT_EQ(project_map_to_pretty_text(map), test::map_fixture("scan-map-entry.json"));
}

TEST(ScanMap, DirectoryModulesWhenNothingElseIsKnown) {
  ProjectScanResult scan;
  // With neither core modules nor entry files, the modules come from the first path segments. The
  // folder lib appears first, but app has five files against three and is ranked ahead of it; the
  // single top-level file comes last.
  scan.source_files = {"lib/1", "app/1", "lib/2", "app/2", "main.py",
                       "app/3", "app/4", "lib/3", "app/5"};
  ProjectMap map = scan_project_map(scan, kBuiltAt);
  EXPECT_EQ(ids(map.modules),
            (std::vector<std::string>{"mod-seg-app|app/ 模块区|1", "mod-seg-lib|库与公共组件层|2",
                                      "mod-seg-main.py|main.py 文件|3"}));
  EXPECT_EQ(map.modules[2].summary, "顶层源文件：main.py");
  const auto file_layer =
      std::find_if(map.layers.begin(), map.layers.end(),
                   [](const ProjectMapLayer& l) { return l.id == "layer-main.py"; });
  // Stops the test before the iterator is dereferenced if no such layer was made.
  ASSERT_NE(file_layer, map.layers.end());
  EXPECT_EQ(file_layer->name, "main.py 文件");
  EXPECT_EQ(file_layer->description, "聚合 1 个书籍模块，主要覆盖 main.py 文件中的关键源码。");
  EXPECT_EQ(map.modules[0].summary, "按顶层目录聚合的模块：app");
  EXPECT_EQ(map.modules[0].core_focus, "浏览 app 下的主要源文件");
  EXPECT_EQ(map.modules[1].key_files, (std::vector<std::string>{"lib/1", "lib/2", "lib/3"}));
  // Steps without dependencies give the module's focus as the reason.
  EXPECT_EQ(map.learning_path[1].reason, "浏览 app 下的主要源文件");
  // Step 0 is the general introduction, so the first module's step is at index 1. No counts or
  // tech stack were set in this scan, which gives the zeros and the wording for an unknown stack.
  EXPECT_EQ(map.learning_path[0].reason, "先建立全局印象：0 文件 / 0 行 / 技术栈 待识别");
  EXPECT_EQ(map.overview.summary,
            " 共 0 个源文件、0 行代码。建议先阅读入口与核心模块，再深入子系统。");

  // Twelve folders keep the eight largest; a folder of 30 files keeps 12.
  scan.source_files.clear();
  for (int dir = 0; dir < 12; ++dir) {
    // The bound is inclusive: folder d0 gets 1 file, d10 gets 11, and d11 gets 31. No two folders
    // are equal in size, so the ranking has no ties.
    for (int f = 0; f <= (dir == 11 ? 30 : dir); ++f) {
      scan.source_files.push_back("d" + std::to_string(dir) + "/f" + std::to_string(f));
    }
  }
  map = scan_project_map(scan, kBuiltAt);
  // The eight largest are d11, d10 and so on down to d4, which has 5 files; d3 with its 4 is the
  // first one dropped. The 12 key files of d11 are the first in scan order, f0 to f11.
  ASSERT_EQ(map.modules.size(), 8u);
  EXPECT_EQ(map.modules[0].id, "mod-seg-d11");
  EXPECT_EQ(map.modules[0].key_files.size(), 12u);
  EXPECT_EQ(map.modules[0].key_files.back(), "d11/f11");
  EXPECT_EQ(map.modules[7].id, "mod-seg-d4");

  // An empty scan gives a map with no modules and does not throw.
  EXPECT_TRUE(scan_project_map(ProjectScanResult{}, kBuiltAt).modules.empty());
}

TEST(ScanMap, TopLevelFilesOfAGoLibraryPutCodeBeforeTestsAndTheLargerFirst) {
  // A library whose files sit at the top, in the scan's alphabetical order,
  // with the sizes of the files the scan read.
  ProjectScanResult scan;
  scan.source_files = {"active_help.go",    "active_help_test.go", "args.go",
                       "args_test.go",      "bash_completions.go", "cobra.go",
                       "cobra_test.go",     "command.go",          "command_test.go",
                       "completions.go",    "completions_test.go", "doc/man_docs.go",
                       "doc/md_docs.go",    "flag_groups.go",      "flag_groups_test.go",
                       "zsh_completions.go"};
  // Sizes are known for four of the files. Those four are ranked by line count, and the remaining
  // code files follow in their scan order.
  scan.core_file_summaries = {{"command.go", 1810, ""},
                              {"completions.go", 1006, ""},
                              {"bash_completions.go", 712, ""},
                              {"args.go", 131, ""}};
  ProjectMap map = scan_project_map(scan, kBuiltAt);
  // The folder doc comes first, then the top-level code files, up to eight modules in total. That
  // leaves out zsh_completions.go, the eighth code file, and none of the `_test.go` files takes a
  // place from a code file.
  EXPECT_EQ(ids(map.modules), (std::vector<std::string>{
                                  "mod-seg-doc|文档层|1",
                                  "mod-seg-command.go|command.go 文件|2",
                                  "mod-seg-completions.go|completions.go 文件|3",
                                  "mod-seg-bash_completions.go|bash_completions.go 文件|4",
                                  "mod-seg-args.go|args.go 文件|5",
                                  "mod-seg-active_help.go|active_help.go 文件|6",
                                  "mod-seg-cobra.go|cobra.go 文件|7",
                                  "mod-seg-flag_groups.go|flag_groups.go 文件|8",
                              }));
  for (const ProjectMapLayer& layer : map.layers) {
    // A one-file region is named as a file, never as a folder's area.
    EXPECT_EQ(layer.name.find("模块区"), std::string::npos) << layer.id;
    if (layer.id != "layer-doc") {
      EXPECT_TRUE(layer.name.ends_with(" 文件")) << layer.id;
    }
  }
}

TEST(ScanMap, CoreModuleKeyFilesAreThoseOfItsOwnFolder) {
  ProjectScanResult scan;
  // The names cover different matches: "src" must not take in "srcgen/", "pkg\\net" has to find
  // "pkg/net/", and "lib" exists only deeper in the tree.
  scan.core_modules = {"src", "benchmarks", "perf-measures", "sig", "pkg\\net", "lib", "none"};
  // Folders of the same names deeper in the tree, and names that begin alike.
  scan.source_files = {".github/actions/perf-measures/action.yml",
                       "benchmarks/README.md",
                       "benchmarks/jsx/src/benchmark.ts",
                       "benchmarks/jsx/src/hono.ts",
                       "benchmarks/package.json",
                       "perf-measures/bundle/check.ts",
                       "pkg/net/n.go",
                       "sig/v1.6/sha256sum.txt",
                       "sig/v1.7/sha256sum.txt",
                       "src/context.ts",
                       "src/hono.ts",
                       "srcgen/x.ts",
                       "x/lib/deep.rs"};
  // The path list was cut before "none/": its previewed core files stand in.
  scan.core_file_summaries = {{"x/none/y.rs", 1, ""}, {"none/big.rs", 1, ""}};
  ProjectMap map = scan_project_map(scan, kBuiltAt);
  // A core module stays in the list even when no file is found for it, so the seven names give
  // seven modules in the given order. The number in the id counts from 0, the order field from 1.
  ASSERT_EQ(map.modules.size(), 7u);
  EXPECT_EQ(map.modules[0].id, "mod-0-src");
  EXPECT_EQ(map.modules[0].order, 1u);
  EXPECT_TRUE(map.modules[0].depends_on.empty());
  const std::vector<std::vector<std::string>> expected = {
      {"src/context.ts", "src/hono.ts"},
      // Source files before the folder's other files, and only those.
      {"benchmarks/jsx/src/benchmark.ts", "benchmarks/jsx/src/hono.ts"},
      {"perf-measures/bundle/check.ts"},
      // A folder without source files gives its other files.
      {"sig/v1.6/sha256sum.txt", "sig/v1.7/sha256sum.txt"},
      {"pkg/net/n.go"},
      {},
      {"none/big.rs"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(map.modules[i].key_files, expected[i]) << map.modules[i].id;
  }
  ASSERT_FALSE(map.layers.empty());
  // The module for lib has no key files and so falls into the root layer, whose name has the
  // highest first byte here and sorts last.
  EXPECT_EQ(map.layers.back().id, "layer-root");
  EXPECT_EQ(map.layers.back().module_ids, std::vector<std::string>{"mod-5-lib"});

  // Twelve source files at most, the folder's others left out.
  scan = ProjectScanResult{};
  scan.core_modules = {"src"};
  for (int i = 0; i < 14; ++i) scan.source_files.push_back("src/f" + std::to_string(i) + ".c");
  // Put in front on purpose: a plain cut to the first twelve paths would keep the README. Instead
  // the source files are picked first, and f0 to f11 of the fourteen fill the list.
  scan.source_files.insert(scan.source_files.begin(), "src/README.md");
  map = scan_project_map(scan, kBuiltAt);
  ASSERT_EQ(map.modules[0].key_files.size(), 12u);
  EXPECT_EQ(map.modules[0].key_files.front(), "src/f0.c");
}

TEST(ScanMap, KeyFunctionsComeFromFilesInsideTheProject) {
  test::TempDir root;
  // The project is a subfolder of the temporary one, which leaves room for a file that is on the
  // same disk but outside the project.
  const fs::path project = root / "project";
  root.write("project/b.c", "int b1(void) {\n}\nint b2(void) {\n}\n");
  root.write("outside.c", "int secret(void) {\n}\n");
  root.write("project/bin.c", "\xFF\xFE int x(void) {\n}\n");
  std::string many;
  for (int i = 0; i < 40; ++i) many += "int a" + std::to_string(i) + "(void) {\n}\n";
  root.write("project/a.c", many);
  fs::create_symlink(root / "outside.c", project / "link.c");
  fs::create_directory(project / "dir.c");

  ProjectScanResult scan;
  scan.source_path = project.string();
  // Besides b.c, these entries are a path that climbs out, an absolute path, a link to an outside
  // file, a folder, a file that is not UTF-8 and a missing one. None of them may add a function or
  // stop the build.
  scan.entry_files = {"b.c",   "../outside.c", (root / "outside.c").string(), "link.c", "dir.c",
                      "bin.c", "missing.c"};
  scan.core_file_summaries = {{"b.c", 1, ""}, {"a.c", 1, ""}};
  ProjectMap map = scan_project_map(scan, kBuiltAt);
  ASSERT_EQ(map.key_functions.size(), 30u);
  // Sorted by path, then line: a.c's first thirty, none of b.c.
  EXPECT_EQ(map.key_functions[0].name, "a0");
  EXPECT_EQ(map.key_functions[0].file_path, "a.c");
  EXPECT_EQ(map.key_functions[29].name, "a29");
  EXPECT_EQ(map.key_functions[29].start_line, 59u);
  EXPECT_EQ(map.key_functions[29].end_line, 60u);
  EXPECT_EQ(map.key_functions[29].fact_count, 0u);

  // Now b.c is named both as an entry file and as a core file. Its two functions must appear once,
  // not twice.
  scan.core_file_summaries = {{"b.c", 1, ""}};
  map = scan_project_map(scan, kBuiltAt);
  ASSERT_EQ(map.key_functions.size(), 2u) << "b.c once; nothing from outside, links or folders";
  EXPECT_EQ(map.key_functions[1].name, "b2");
  EXPECT_EQ(map.key_functions[1].kind, "function");
}

TEST(ScanMap, BuildStoresTheSourceCopyAndKeepsAnUnreadableOne) {
  test::IsolatedHome home;
  ProjectScanResult scan;
  scan.project_name = "p";
  // The source folder need not exist for this test: the map is still built and stored, under the
  // directory worked out from this path.
  scan.source_path = "/nowhere/p";
  const fs::path dir = project_map_dir(scan.source_path);
  fs::create_directories(dir);
  // A JSON text cut off after a key, which the strict reader refuses. The inner block below closes
  // the stream, so the bytes are on disk before the build looks at them.
  const std::string torn = "{\"version\":1,\"builtAt\":";
  { std::ofstream(dir / kProjectMapFile) << torn; }
  ProjectMap map = build_scan_project_map(scan);
  EXPECT_EQ(map.map_source, "scan-heuristic");
  // The stored map must equal the returned one, which shows that the torn file was replaced under
  // the usual name.
  EXPECT_EQ(read_project_map_file(dir / kProjectMapFile), map);
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != kProjectMapFile) aside.push_back(entry.path());
  }
  // Exactly one other file may remain, holding the old bytes unchanged under a name that marks it
  // as unreadable.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().starts_with("project-map.json.unreadable-"));
  EXPECT_EQ(test::slurp(aside[0]), torn);

  // A readable map is simply replaced.
  build_scan_project_map(scan);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  // Two files are the current map and the copy set aside earlier. A third would mean that the
  // second build had also set aside the readable map.
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace qv
