/*
 * Checks what is worked out about a project from its files: the shortened preview of a source
 * text, the dependency names and technology labels, the directory tree and the core modules.
 * Previews and module choice work on values in memory, while the rest read a real folder. The
 * manifest tests give each table row a fresh TempDir, so one row's files cannot show up in the
 * next. Lists are compared whole, which makes their order part of the check.
 */
#include "services/scanner/project_shape.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv {
namespace {
using test::TempDir;

std::string numbered(int from, int to) {  // lines "l<from>" .. "l<to-1>"
  std::string out;
  for (int i = from; i < to; ++i) out += "l" + std::to_string(i) + "\n";
  return out;
}

// A preview holds at most 36 lines of the text, and the note about skipped lines comes on top of
// those. The 37-line text loses 4 and gives 1 + 33 = 34 lines; the longer ones give 1 + 36 = 37.
// The unclosed comment is cut to its first 36 lines with no note.
TEST(ProjectShape, PreviewSkipsTheHeaderBlock) {
  std::string header37 = "// c\nuse std::io;\n\n#include <x>\nfn main() {\n" + numbered(5, 37);
  std::string code_then_nothing = "x = 1\ny = 2\n" + numbered(2, 40);
  std::string late_declaration = "import a\n" + numbered(1, 10) + "code();\n" + numbered(11, 50) +
                                 "def f():\n" + numbered(51, 100);
  std::string open_comment = "/* never closed\n" + numbered(1, 90);
  struct Case {
    const char* name;
    std::string text;
    std::string first_line;
    size_t lines;
  } cases[] = {
      {"36 lines whole", numbered(0, 36), "l0", 36},
      {"header of 4 lines", header37, "// ... (已略去前 4 行头部注释/依赖引用)", 34},
      {"no declaration starts at the second code line", code_then_nothing,
       "// ... (已略去前 1 行头部注释/依赖引用)", 37},
      {"declaration at line 50", late_declaration, "// ... (已略去前 50 行头部注释/依赖引用)", 37},
      {"unclosed block comment", open_comment, "/* never closed", 36},
  };
  for (const auto& c : cases) {
    std::string preview = build_file_preview(c.text);
    size_t nl = preview.find('\n');
    EXPECT_EQ(preview.substr(0, nl), c.first_line) << c.name;
    // The preview ends without a line break, as checked below, so it has one line more than it has
    // breaks.
    EXPECT_EQ(static_cast<size_t>(std::count(preview.begin(), preview.end(), '\n')) + 1, c.lines)
        << c.name;
    EXPECT_NE(preview.back(), '\n') << c.name;
  }
  EXPECT_NE(build_file_preview(header37).find("\nfn main() {\nl5\n"), std::string::npos);
  EXPECT_NE(build_file_preview(late_declaration).find("\ndef f():\n"), std::string::npos);
}

// The list stops at twelve names, so zzz is not reached after twenty package entries. Cargo lines
// are read one by one: a header with a trailing comment opens no section, and the second line of
// z's table yields b. In go.mod, example.org/two inside the block is passed over while the
// golang.org line outside it is taken.
TEST(ProjectShape, DependencyNamesFromManifests) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> names;
  } cases[] = {
      {"twenty package dependencies give the first twelve in byte order",
       {{"package.json",
         R"({"dependencies":{"t":1,"s":1,"r":1,"q":1,"p":1,"o":1,"n":1,"m":1,"l":1,"k":1,"j":1,"i":1,"h":1,"g":1,"f":1,"e":1,"d":1,"c":1,"b":1,"a":1}})"},
        {"requirements.txt", "zzz\n"}},
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"package.json with a byte-order mark or without dependencies",
       {{"package.json", "\xEF\xBB\xBF{\"dependencies\":{\"x\":1}}"}},
       {}},
      {"cargo development dependencies and a commented header",
       {{"Cargo.toml",
         "[dev-dependencies]\nx = 1\n[dependencies] # main\ny = 1\n[dependencies]\nz = { a = 1,\n  "
         "b "
         "= 2 }\n[target.'cfg(unix)'.dependencies]\nw = 1\n"}},
       {"z", "b"}},
      {"go.mod lines",
       {{"go.mod",
         "require example.org/one v1\nrequire (\n\texample.org/two v1\n\tgithub.com/a/b "
         "v1\n)\nreplace "
         "golang.org/x/y => ../y\ngolang.org/x/z v1\n"}},
       {"example.org/one", "github.com/a/b", "golang.org/x/z"}},
      {"requirements lines",
       {{"requirements.txt",
         "pkg >= 1.0 ; python_version < '3.8'\nother!=2\n# c\n\nname[ex]~=1\n"}},
       {"pkg", "other!", "name[ex]"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [rel, text] : c.files) dir.write(rel, text);
    EXPECT_EQ(collect_dependency_names(dir.path()), c.names) << c.name;
  }
  // Without dependencies their line is left out, while empty modules and entry files are still
  // written as none.
  EXPECT_EQ(build_dependency_summary({}, {}, {}, {}), "核心模块: 无\n入口文件: 无\n语言分布:");
}

// A marker file counts by its name, so even a folder called Cargo.toml gives Rust. Content that is
// not UTF-8 still gives Node.js, but its "react" is not taken up.
TEST(ProjectShape, TechStackFromRootMarkers) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> labels;
  } cases[] = {
      {"package with typescript and tsconfig",
       {{"package.json", R"({"devDependencies":{"typescript":"5"}})"}, {"tsconfig.json", "{}"}},
       {"Node.js", "TypeScript"}},
      {"react-dom and scoped react are not react",
       {{"package.json", R"({"dependencies":{"react-dom":"1","@x/react":"1"}})"}},
       {"Node.js"}},
      {"package.json that is not utf-8", {{"package.json", "\"react\" \xFF"}}, {"Node.js"}},
      {"both python markers", {{"requirements.txt", ""}, {"pyproject.toml", ""}}, {"Python"}},
      {"a folder as marker, a solution one level down",
       {{"Cargo.toml/x", ""}, {"sub/App.sln", ""}},
       {"Rust"}},
      {"project file in any case, device folder, nccl in any case",
       {{"MyApp.CSPROJ", ""}, {"src/device/k.cu", ""}, {"README.md", "Uses Nccl."}},
       {"C#", "CUDA", "NCCL"}},
      {"empty folder", {}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [rel, text] : c.files) dir.write(rel, text);
    EXPECT_EQ(detect_tech_stack(dir.path()), c.labels) << c.name;
  }
}

TEST(ProjectShape, TreeAndCoreModules) {
  TempDir dir;
  for (const char* f : {"proj/b.txt", "proj/a/x.rs", "proj/A/y.rs", "proj/node_modules/m.js",
                        "proj/src/one/two/three/four.rs", "proj/logo.png"}) {
    dir.write(f, "");
  }
  // A link to a folder inside the project is entered; one to a file, or to
  // a folder outside, is only named.
  fs::create_symlink(dir.path() / "proj/src", dir.path() / "proj/code");
  fs::create_symlink(dir.path() / "proj/b.txt", dir.path() / "proj/c.txt");
  fs::create_directory(dir.path() / "elsewhere");
  dir.write("elsewhere/hidden.rs", "");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "proj/out");
  ExclusionSet set = build_exclusion_set(dir.path() / "proj", {});
  // The tree goes three levels below the root, so two appears and three does not. Files and
  // folders are sorted together by byte, A before a.
  EXPECT_EQ(build_directory_tree(dir.path() / "proj", set),
            "proj\n  A\n    y.rs\n  a\n    x.rs\n  b.txt\n  c.txt\n  code\n    one\n      two\n"
            "  logo.png\n  out\n  src\n    one\n      two");
  EXPECT_EQ(build_directory_tree("/", ExclusionSet{}).substr(0, 8), "project\n");

  std::map<std::string, uint32_t> counts = {
      {"src", 3}, {"lib2", 2}, {"docs", 50}, {"Docs", 50}, {"main.rs", 1}};
  // Three files are enough and two are not; docs is left out by exact spelling, so Docs stays.
  EXPECT_EQ(select_core_modules(counts), (std::vector<std::string>{"Docs", "src"}));
}

}  // namespace
}  // namespace qv
