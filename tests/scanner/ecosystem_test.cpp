// Projects laid out as each ecosystem lays them out: the scan counts the
// project's own source wherever that ecosystem keeps it, skips its build
// output and dependencies, and names the entry files and technologies a
// developer of that language would. Links out of the project are never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/scanner/listing.h"
#include "services/scanner/scan.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One project tree and what the scan must report for it. The three lists are compared as vectors,
// so their order matters too: paths stand in byte order, with README.md before data.json.
struct Ecosystem {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> counted;  // the scan's source files
  std::vector<std::string> entry_files;
  std::vector<std::string> tech_stack;
};

TEST(Ecosystems, CountedFilesEntryFilesAndTechStack) {
  // main stands at the start of its own line with the return type above it, a common C layout that
  // a search for "int main" on one line would miss. Three files of c_server hold this text, yet
  // src/server.c is the one expected entry: deps/lua/src/lua.c and tests/helper.c are counted as
  // source but are not the project's own program. src/util.c names main inside a comment, and
  // src/util.h merely declares it.
  const std::string c_main =
      "static int\nrun(void)\n{\n  return 0;\n}\n\nint\nmain(int argc, char **argv)\n{\n  return "
      "run();\n}\n";
  // Some rows hold a trap. In python_without_manifest, data.json has six lines and the three
  // Python files have five together, yet the technology must be Python, so a plain line count over
  // every language would give the wrong answer. In cargo_workspace,
  // src/bin/cargo/commands/build.rs is source but no entry, since it is a module of the program
  // beside it. The Makefile of c_server is missing from the counted files but still adds Make to
  // the technologies.
  const Ecosystem projects[] = {
      {"cargo_workspace",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n"},
        {"src/cargo/lib.rs", "pub mod core;\n"},
        {"src/bin/cargo/main.rs", "fn main() {}\n"},
        {"src/bin/cargo/commands/build.rs", "pub fn exec() {}\n"},
        {"src/bin/helper.rs", "fn main() {}\n"},
        {"crates/xtask/Cargo.toml", "[package]\n"},
        {"crates/xtask/src/main.rs", "fn main() {}\n"},
        {"crates/home/src/lib.rs", "pub fn home() {}\n"},
        {"target/debug/build/out/gen.rs", "fn generated() {}\n"}},
       {"Cargo.toml", "crates/home/src/lib.rs", "crates/xtask/Cargo.toml",
        "crates/xtask/src/main.rs", "src/bin/cargo/commands/build.rs", "src/bin/cargo/main.rs",
        "src/bin/helper.rs", "src/cargo/lib.rs"},
       {"crates/xtask/src/main.rs", "src/bin/cargo/main.rs", "src/bin/helper.rs"},
       {"Rust"}},
      {"go_cmd",
       {{"go.mod", "module example.com/app\n"},
        {"cmd/server/main.go", "package main\n\nfunc main() {}\n"},
        {"cmd/cli/main.go", "package main\n\nfunc main() {}\n"},
        {"internal/store/store.go", "package store\n"},
        {"vendor/github.com/x/y.go", "package y\n"}},
       {"cmd/cli/main.go", "cmd/server/main.go", "internal/store/store.go"},
       {"cmd/cli/main.go", "cmd/server/main.go"},
       {"Go"}},
      {"python_src",
       {{"pyproject.toml", "[project]\nname = \"pkg\"\n"},
        {"src/pkg/__init__.py", ""},
        {"src/pkg/__main__.py", "from pkg.cli import main\nmain()\n"},
        {"src/pkg/cli.py", "def main():\n    pass\n"},
        {"tests/test_cli.py", "def test_main():\n    pass\n"},
        {"build/lib/pkg/cli.py", "def main():\n    pass\n"},
        {".venv/pyvenv.cfg", "home = /usr/bin\n"},
        {".venv/lib/python3.11/site-packages/dep.py", "x = 1\n"}},
       {"pyproject.toml", "src/pkg/__init__.py", "src/pkg/__main__.py", "src/pkg/cli.py",
        "tests/test_cli.py"},
       {"src/pkg/__main__.py"},
       {"Python"}},
      {"python_without_manifest",
       {{"pkg/__init__.py", "from .core import run\n"},
        {"pkg/__main__.py", "from . import run\nrun()\n"},
        {"pkg/core.py", "def run():\n    pass\n"},
        {"README.md", "# pkg\n\nA package.\n\nMore words.\n"},
        {"data.json", "{\n\"a\": 1,\n\"b\": 2,\n\"c\": 3,\n\"d\": 4\n}\n"}},
       {"README.md", "data.json", "pkg/__init__.py", "pkg/__main__.py", "pkg/core.py"},
       {"pkg/__main__.py"},
       {"Python"}},
      {"c_server",
       {{"Makefile", "all:\n"},
        {"src/server.c", c_main},
        {"src/util.c", "int util(void) { return 1; }\n/* main(void) { */\n"},
        {"src/util.h", "int util(void);\nint main(int argc, char **argv);\n"},
        {"deps/lua/src/lua.c", c_main},
        {"deps/lua/src/lapi.c", "int lua_api(void) { return 0; }\n"},
        {"tests/helper.c", c_main}},
       {"deps/lua/src/lapi.c", "deps/lua/src/lua.c", "src/server.c", "src/util.c", "src/util.h",
        "tests/helper.c"},
       {"src/server.c"},
       {"C", "Make"}},
      {"dart_app",
       {{"pubspec.yaml", "name: app\n"},
        {"lib/main.dart", "void main() {}\n"},
        {"lib/src/widget.dart", "class Widget {}\n"},
        {"bin/tool.dart", "void main() {}\n"},
        {"build/app/generated.dart", "class Generated {}\n"}},
       {"bin/tool.dart", "lib/main.dart", "lib/src/widget.dart", "pubspec.yaml"},
       {"bin/tool.dart", "lib/main.dart"},
       {"Dart"}},
      {"js_monorepo",
       {{"package.json", "{\"private\":true,\"workspaces\":[\"packages/*\"]}"},
        {"packages/core/package.json", "{\"name\":\"core\"}"},
        {"packages/core/src/index.ts", "export const x = 1;\n"},
        {"packages/core/dist/index.js", "exports.x = 1;\n"},
        {"packages/core/coverage/lcov-report/sorter.js", "var s;\n"},
        {"packages/cli/package.json", "{\"name\":\"cli\"}"},
        {"packages/cli/index.js", "require('./lib/run');\n"},
        {"packages/cli/lib/run.js", "module.exports = 1;\n"},
        {"node_modules/left-pad/index.js", "module.exports = 1;\n"}},
       {"package.json", "packages/cli/index.js", "packages/cli/lib/run.js",
        "packages/cli/package.json", "packages/core/package.json", "packages/core/src/index.ts"},
       {"packages/cli/index.js", "packages/core/src/index.ts"},
       {"Node.js"}},
      {"dotnet",
       {{"App.sln", ""},
        {"App/App.csproj", "<Project/>\n"},
        {"App/Program.cs", "class Program { static void Main() {} }\n"},
        {"App/Services/Clock.cs", "class Clock {}\n"},
        {"App/bin/Debug/net8.0/App.deps.json", "{}"},
        {"App/obj/project.assets.json", "{}"},
        {"packages/Newtonsoft.Json/lib/Newtonsoft.Json.xml", "<doc/>\n"}},
       {"App/Program.cs", "App/Services/Clock.cs"},
       {"App/Program.cs"},
       {"C#"}},
  };
  for (const auto& p : projects) {
    SCOPED_TRACE(p.name);
    // Each row gets a fresh folder, so the build files of one ecosystem can't affect how the
    // folders of the next are judged.
    TempDir dir;
    for (const auto& [rel, text] : p.files) dir.write(rel, text);
    ProjectScanResult scan = scan_project(dir.path().string(), {});
    EXPECT_EQ(scan.source_files, p.counted);
    EXPECT_EQ(scan.entry_files, p.entry_files);
    EXPECT_EQ(scan.tech_stack, p.tech_stack);
    // The file listing walks the same files.
    EXPECT_EQ(list_project_files_walk(dir.path().string(), {}).files, p.counted);
  }
}

TEST(Ecosystems, OutputFolderNamesStayInWhereTheyAreSource) {
  // Without the build files that make them output, these names are a
  // project's own folders.
  TempDir dir;
  // target, build, coverage and bin are skipped in the table above, where a build file or manifest
  // of their ecosystem lies in the project. Here there is none, so the eight files must all be
  // counted, one for each folder.
  for (const char* rel : {"bin/tool.rb", "lib/gem.rb", "packages/a/index.ts", "target/arm/cpu.c",
                          "tools/gen.py", "build/ci.yml", "coverage/report.py", "x64/asm.c"}) {
    dir.write(rel, "x\n");
  }
  ProjectScanResult scan = scan_project(dir.path().string(), {});
  EXPECT_EQ(scan.file_count, 8u);
  // The tree indents by two spaces a level, so lib stands at two and its file at four. The match
  // shows that the folder was entered and not just named.
  EXPECT_NE(scan.directory_tree.find("  lib\n    gem.rb"), std::string::npos);
}

TEST(Ecosystems, LinksOutOfTheProjectAreNeverRead) {
  TempDir outside;
  // The marker is written into the files whose text could end up in the result, so finding it
  // there proves that a link was followed.
  const std::string canary = "CANARY-7f3a";
  outside.write("secret.rs", "fn leaked() {}\n// " + canary + "\n");
  outside.write("folder/inner.rs", "// " + canary + "\n");
  outside.write("README.md", "nccl " + canary + "\n");
  // This file has no marker because its effect would show in another way: read as the ignore file,
  // it would exclude src, and src/main.rs and src/util.rs would vanish from the source files.
  outside.write("ignore", "src\n");

  TempDir project;
  project.write("src/main.rs", "fn main() {}\n");
  project.write("src/util.rs", "pub fn util() {}\n");
  // The four links out cover different readers: a source file, a whole folder, the README that is
  // searched for technologies, and the ignore file.
  fs::create_symlink(outside.path() / "secret.rs", project.path() / "src/big.rs");
  fs::create_symlink(outside.path() / "folder", project.path() / "vendored");
  fs::create_symlink(outside.path() / "README.md", project.path() / "README.md");
  fs::create_symlink(outside.path() / "ignore", project.path() / ".quorvelignore");
  // A link inside the project is followed as before.
  fs::create_symlink(project.path() / "src/util.rs", project.path() / "util_link.rs");

  ProjectScanResult scan = scan_project(project.path().string(), {});
  // The inner link is listed under its own name beside its target, so the same text counts twice.
  // src/big.rs and README.md are absent although their extensions would qualify.
  EXPECT_EQ(scan.source_files,
            (std::vector<std::string>{"src/main.rs", "src/util.rs", "util_link.rs"}));
  const std::string reply = scan_result_to_json_text(scan);
  // Searching the whole serialised reply covers every text field it carries, previews and
  // summaries included, without naming them one by one.
  EXPECT_EQ(reply.find(canary), std::string::npos) << reply;
  // README.md's "nccl" is not read; the language of the source names the project.
  EXPECT_EQ(scan.tech_stack, std::vector<std::string>{"Rust"});
  EXPECT_EQ(scan.directory_tree.find("inner.rs"), std::string::npos) << scan.directory_tree;
  // The linked folder keeps its line in the tree, while the check before this one makes sure that
  // nothing below it appears.
  EXPECT_NE(scan.directory_tree.find("  vendored"), std::string::npos) << scan.directory_tree;

  ProjectFileList list = list_project_files_walk(project.path().string(), {});
  // The listing must apply the same link rule as the scan, so the two views of a project can't
  // disagree about its files.
  EXPECT_EQ(list.files, scan.source_files);
  EXPECT_EQ(list.file_count, 3u);
}

}  // namespace
}  // namespace qv
