/*
 * Checks the file listing behind the project view on real temporary trees: which files it keeps,
 * how it picks entry files, where it stops and what it warns. list_project_files_walk counts the
 * files it meets, keeps those of a listed kind up to one limit and ends the walk at another, so
 * file_count can exceed the length of files. The later tests send the same call through the
 * command dispatcher, which answers from a task runtime, and drive the walker directly to pin its
 * visiting order.
 */
#include "services/scanner/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "commands/project/project_commands.h"
#include "common/app_error.h"
#include "lib/dispatcher.h"
#include "scanner/tree_maker.h"
#include "services/scanner/walk.h"
#include "support/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

std::string listing_error(const std::string& path) {
  try {
    list_project_files_walk(path, {});
  } catch (const AppError& e) {
    return e.text();
  }
  // Stands for "no error". It differs from each expected message, so a path that is listed by
  // mistake fails the comparison.
  return "(listed)";
}

TEST(ProjectListing, KeepsSourceConfigAndDocsOnly) {
  TempDir dir;
  for (const char* f : {"main.rs",
                        "src/lib.rs",
                        "src/types.d.ts",
                        "web/app.css",
                        "web/index.html",
                        "run.sh",
                        "Makefile",
                        "LICENSE",
                        ".gitignore",
                        ".eslintrc.json",
                        "config/app.yml",
                        "README.md",
                        "assets/Logo.PNG",
                        "dist.zip",
                        "bundle.js.map",
                        "archive.tar.gz",
                        "notes.",
                        "node_modules/x/index.js",
                        "src/zlib/inflate.c",
                        "Debug/x.rs",
                        "debug/y.rs",
                        "assets.zip/inner.ts",
                        ".github/workflows/ci.yml",
                        ".quorvelant/book.md"}) {
    // The content is the same meaningless "x" everywhere, so main.rs can become an entry file
    // through its name alone.
    dir.write(f, "x");
  }
  // No path under linked/ is expected, so a link to a folder of the project doesn't list its files
  // a second time. The dangling ghost.rs is still listed by its extension.
  fs::create_symlink(dir.path() / "src", dir.path() / "linked");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "ghost.rs");
  // Opening a named pipe for reading normally blocks until a writer appears, so a walk that tried
  // to read this one would hang the test.
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0644), 0);

  ProjectFileList list = list_project_files_walk(dir.path().string(), {});
  // Debug and src/zlib are walked: no Visual Studio project says Debug is its
  // output, and "lib" never matches part of a name.
  std::vector<std::string> expected = {".eslintrc.json",
                                       ".github/workflows/ci.yml",
                                       "Debug/x.rs",
                                       "README.md",
                                       "assets.zip/inner.ts",
                                       "config/app.yml",
                                       "debug/y.rs",
                                       "ghost.rs",
                                       "main.rs",
                                       "src/lib.rs",
                                       "src/types.d.ts",
                                       "src/zlib/inflate.c"};
  EXPECT_EQ(list.files, expected);
  // Twelve listed files and the pipe make 13. Files dropped for their kind, such as run.sh or
  // web/app.css, are not part of the count.
  EXPECT_EQ(list.file_count, expected.size() + 1);  // the pipe counts without being listed
  EXPECT_FALSE(list.truncated);
  EXPECT_EQ(list.entry_files, std::vector<std::string>{"main.rs"});
  EXPECT_FALSE(list.warning.has_value());

  // Caller entries and the ignore file apply too.
  dir.write(".quorvelignore", "# none\nconfig\n");
  list = list_project_files_walk(dir.path().string(), {"src/types.d.ts", "**/.git/**"});
  EXPECT_EQ(std::count(list.files.begin(), list.files.end(), "config/app.yml"), 0);
  EXPECT_EQ(std::count(list.files.begin(), list.files.end(), "src/types.d.ts"), 0);
  EXPECT_EQ(list.files.size(), expected.size() - 2);

  // "./" normalises to the empty entry, which excludes the root as well. The result is an empty
  // list and not an error.
  EXPECT_TRUE(list_project_files_walk(dir.path().string(), {"./"}).files.empty());
}

TEST(ProjectListing, EmptyFolderAndErrors) {
  TempDir dir;
  ProjectFileList list = list_project_files_walk(dir.path().string(), {});
  EXPECT_TRUE(list.files.empty());
  EXPECT_TRUE(list.entry_files.empty());
  EXPECT_EQ(list.file_count, 0u);
  // Comparing the dumped text fixes the key order too, and shows that a missing warning is written
  // as null instead of being left out.
  EXPECT_EQ(project_file_list_to_json(list).dump(),
            R"({"files":[],"fileCount":0,"truncated":false,"entryFiles":[],"warning":null})");

  std::string file = dir.write("a.rs", "x").string();
  EXPECT_EQ(listing_error(file), "Not a directory: " + file);
  EXPECT_EQ(listing_error(dir.path().string() + "/none"),
            "Not a directory: " + dir.path().string() + "/none");
}

// The entry files are picked as the scan picks them, whatever order the walk
// meets them in: the project's own first, then the shallower ones.
TEST(ProjectListing, EntryFilesPutTheProjectsOwnFirst) {
  TempDir dir;
  // Twelve commands and src/index.ts lie equally deep, 13 candidates for ten places, and the
  // benchmark file lies deeper. src/index.ts gets a place while cmd7, cmd8 and cmd9 lose theirs,
  // so the choice is not simply the first ten by name. The chosen ten are then given in byte
  // order, which puts cmd10 before cmd2.
  for (int i = 0; i < 12; ++i) dir.write("cmd" + std::to_string(i) + "/main.go", "package main\n");
  dir.write("benchmarks/jsx/src/index.ts", "export {}\n");
  dir.write("src/index.ts", "export {}\n");
  const std::vector<std::string> expected{
      "cmd0/main.go", "cmd1/main.go", "cmd10/main.go", "cmd11/main.go", "cmd2/main.go",
      "cmd3/main.go", "cmd4/main.go", "cmd5/main.go",  "cmd6/main.go",  "src/index.ts"};
  // Repeating the walk on the same tree guards against a result that changes from run to run.
  for (int run = 0; run < 3; ++run) {
    ProjectFileList list = list_project_files_walk(dir.path().string(), {});
    EXPECT_EQ(list.entry_files, expected);
    EXPECT_EQ(list.files.size(), 14u);
  }
}

// A C or Java program known by no name: the file of its own that defines
// main, as the scan finds it, those named main looked at first.
TEST(ProjectListing, ProgramEntryIsFoundByItsMain) {
  struct Case {
    const char* label;
    // In the second row tests/main.c has both the name and a main function, yet src/cli.c wins
    // because files under tests are not the project's own program. In the last row the entry known
    // by name settles it, so the main in src/shim.c adds nothing.
    std::vector<std::pair<const char*, const char*>> files;
    std::vector<std::string> expected;
  };
  const char* kMain = "int main(int argc, char **argv) {\n  return 0;\n}\n";
  const Case cases[] = {
      {"main.c under src",
       {{".github/ISSUE_TEMPLATE/bug_report.md", "# Bug\n"},
        {"docs/intro.md", "x\n"},
        {"src/jv.c", "int jv_kind(void) { return 0; }\n"},
        {"src/main.c", kMain}},
       {"src/main.c"}},
      {"main in another name",
       {{"src/util.c", "static int helper(void) { return 1; }\n"},
        {"src/cli.c", kMain},
        {"tests/main.c", kMain}},
       {"src/cli.c"}},
      {"no main anywhere", {{"src/lib.c", "int f(void) { return 0; }\n"}}, {}},
      {"an entry known by name wins without reading",
       {{"src/main.rs", "fn main() {}\n"}, {"src/shim.c", kMain}},
       {"src/main.rs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    EXPECT_EQ(list_project_files_walk(dir.path().string(), {}).entry_files, c.expected);
  }
}

TEST(ProjectListing, LimitsAtTheirRealValues) {
  TempDir dir;
  // 50,001 listable files: the list is cut, the walk completes.
  test::make_empty_files(dir.path(), 50001, ".txt");
  ProjectFileList list = list_project_files_walk(dir.path().string(), {});
  // The count goes one past the length of the list, which tells a cut list from a walk that was
  // stopped. The warning accordingly speaks of the 50000 entries loaded and not of a halted walk.
  EXPECT_EQ(list.file_count, 50001u);
  EXPECT_EQ(list.files.size(), 50000u);
  EXPECT_TRUE(list.truncated);
  EXPECT_TRUE(std::is_sorted(list.files.begin(), list.files.end()));
  EXPECT_EQ(list.warning.value(), "可浏览的源码文件超过 50000 个，侧栏仅加载前 50000 条。");
}

TEST(ProjectListing, WalkStopsAfterTheCountingLimit) {
  // The same rule as at 400,000 files, with a smaller limit: a tree of that
  // size takes far too long to create for a unit test.
  TempDir dir;
  test::make_empty_files(dir.path() / "a", 700, ".txt");
  test::make_empty_files(dir.path() / "b", 600, ".md");
  ListingLimits limits;
  limits.max_counted = 1000;
  limits.max_listed = 300;
  ProjectFileList list = list_project_files_walk(dir.path().string(), {}, limits);
  // The trees hold 700 + 600 = 1300 files. The file that crosses the limit is counted before the
  // walk ends, hence 1001 and not 1000.
  EXPECT_EQ(list.file_count, 1001u);
  EXPECT_EQ(list.files.size(), 300u);
  EXPECT_TRUE(list.truncated);
  // Both limits were passed here, and the warning about the stopped walk takes precedence over the
  // one about the cut list.
  EXPECT_EQ(list.warning.value(),
            "目录过大，列表在遍历 1000 个文件后停止。请打开更小的子目录或配置排除路径。");

  limits.max_counted = 1300;  // exactly the number of files: no stop
  list = list_project_files_walk(dir.path().string(), {}, limits);
  EXPECT_EQ(list.file_count, 1300u);
  // With the walk complete, the list limit of 300 is the one still exceeded, so its warning
  // appears instead.
  EXPECT_EQ(list.warning.value(), "可浏览的源码文件超过 300 个，侧栏仅加载前 300 条。");
}

TEST(ProjectListing, CommandRunsOnTheBlockingPool) {
  TempDir dir;
  dir.write("src/main.ts", "x");
  // The host keeps a plain pointer to the runtime, and the dispatcher is built on the host and the
  // table. Declaring them in this order destroys the dispatcher first and the runtime last.
  TaskRuntime runtime{2};
  HostContext host;
  host.runtime = &runtime;
  CommandTable table;
  register_project_commands(table);
  Dispatcher dispatcher(host, table);
  auto call = [&](const Json& args) {
    std::promise<std::pair<bool, Json>> p;
    CommandCall c;
    c.name = "list_project_files_command";
    c.args = args;
    // The responder refers to the local promise, so the call has to wait on the future before it
    // returns. A command that never answers would block the test here.
    c.responder = [&p](bool ok, Json v) { p.set_value({ok, std::move(v)}); };
    dispatcher.dispatch(std::move(c));
    return p.get_future().get();
  };
  std::string root = dir.path().string();
  auto [ok, reply] = call({{"sourcePath", root}});
  ASSERT_TRUE(ok) << reply;
  EXPECT_EQ(reply["files"], Json::array({"src/main.ts"}));
  EXPECT_EQ(reply["entryFiles"], Json::array({"src/main.ts"}));
  // A missing, null or empty list of exclusions must give the same reply.
  EXPECT_EQ(call({{"sourcePath", root}, {"excludedPaths", nullptr}}).second, reply);
  EXPECT_EQ(call({{"sourcePath", root}, {"excludedPaths", Json::array()}}).second, reply);

  auto missing = call(Json::object());
  EXPECT_FALSE(missing.first);
  EXPECT_EQ(missing.second,
            "invalid args `sourcePath` for command `list_project_files_command`: command "
            "list_project_files_command missing required key sourcePath");
  auto not_dir = call({{"sourcePath", root + "/src/main.ts"}});
  // The error of the walk reaches the caller as a plain string, with the same text as in a direct
  // call.
  EXPECT_EQ(not_dir.second, "Not a directory: " + root + "/src/main.ts");
}

TEST(ProjectListing, WalkVisitsNamesInByteOrder) {
  // Names that share their first eight bytes or fewer, a prefix of another
  // name (a folder's), upper case and a byte past ASCII.
  TempDir dir;
  // Names are compared level by level, not as whole paths. '.' is 0x2E and '/' is 0x2F, so whole
  // paths would put abcdefgh.txt before abcdefgh/x.txt. As a bare name the folder abcdefgh is a
  // prefix of abcdefgh.txt and comes first, with its content right behind it. The last name starts
  // with byte 0xC3, which sorts last only if bytes compare as unsigned.
  const std::vector<std::string> order = {"Z.txt",         "ab.txt",         "abc.txt",
                                          "abcdefg.txt",   "abcdefgh/x.txt", "abcdefgh.txt",
                                          "abcdefgh0.txt", "\xC3\xA9.txt"};
  // The files are created in reverse, so a walk that merely followed creation order would fail.
  for (auto it = order.rbegin(); it != order.rend(); ++it) dir.write(*it, "");
  ExclusionSet set = build_exclusion_set(dir.path(), {});
  ProjectWalker walker(dir.path(), set, /*sorted=*/true, WalkStatus::Deferred);
  std::vector<std::string> walked;
  for (WalkFile file; walker.next(file);) walked.push_back(file.rel);
  EXPECT_EQ(walked, order);
}

}  // namespace
}  // namespace qv
