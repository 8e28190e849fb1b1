/*
 * Checks whole project scans: trees are written to a temporary folder, scanned, and compared on
 * counts, languages, modules, entry files, summaries, hash, warnings and reply text. The hash is
 * also worked out by a second route, fingerprint_source_tree, which has to agree with a scan made
 * without exclusions. Line counting, content hashing, the path list and the walk have separate
 * limits, so several tests sit exactly at a limit and just past it. Later tests vary the thread
 * count and lower the limits through ScanLimits, and the last one goes through the dispatcher to
 * check replies and error texts.
 */
#include "services/scanner/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "commands/project/project_commands.h"
#include "common/app_error.h"
#include "common/hash.h"
#include "lib/dispatcher.h"
#include "scanner/tree_maker.h"
#include "services/scanner/fingerprint.h"
#include "support/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Joins the languages as name:files:lines in the order the scan gave them, so comparing the text
// also checks that order, as in "Rust:3:5,Markdown:1:0".
std::string languages_text(const ProjectScanResult& s) {
  std::string out;
  for (const auto& l : s.languages) {
    if (!out.empty()) out += ",";
    out += l.language + ":" + std::to_string(l.file_count) + ":" + std::to_string(l.line_count);
  }
  return out;
}

std::vector<std::string> summary_paths(const ProjectScanResult& s) {
  std::vector<std::string> out;
  for (const auto& f : s.core_file_summaries) out.push_back(f.path);
  return out;
}

// Takes Unix seconds; from_sys turns them into the file clock, whose epoch need not be that of the
// system clock.
void set_mtime(const fs::path& p, int64_t seconds) {
  fs::last_write_time(p, fs::file_time_type::clock::from_sys(
                             std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Bytes this process has read through read() and its kin, every thread of
// it included.
uint64_t bytes_read_by_process() {
  // The rchar line counts bytes handed over by read calls even when they come from the page cache,
  // so a cached file cannot hide a read. A result of 0 means the file could not be opened or has
  // no such line.
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return 0;
  char line[128];
  uint64_t value = 0;
  while (std::fgets(line, sizeof line, io)) {
    if (std::sscanf(line, "rchar: %" SCNu64, &value) == 1) break;
  }
  std::fclose(io);
  return value;
}

// A file no book can open (past the largest a view or slice reads) costs the
// scan and the fingerprint no reading: an 8 GB sparse file, which a read would
// take whole, changes the hash by its size alone.
TEST(Scan, FilesTooLargeForABookAreNotRead) {
  TempDir dir;
  dir.write("p/src/main.rs", "fn main() {}\n");
  // Exactly at the limit, which is inclusive: this file is still hashed by its content.
  dir.write("p/src/near_limit.rs", std::string(kDigestedMaxBytes, 'a'));
  const fs::path big = dir / "p/src/huge.rs";
  dir.write("p/src/huge.rs", "x");
  // Growing the file this way writes no data, so it reports 8 GB while taking almost no disk
  // space.
  fs::resize_file(big, uint64_t{8} << 30);
  const std::string root = (dir / "p").string();
  if (::access("/proc/self/io", R_OK) != 0) GTEST_SKIP() << "no /proc/self/io to count reads";

  const uint64_t before = bytes_read_by_process();
  const ProjectScanResult scanned = scan_project(root, {});
  const SourceTree tree = fingerprint_source_tree(root);
  // The difference covers both passes together. Two reads of the 16 MB file make about 32 MB, well
  // under the 256 MB bound, while a single read of the sparse file would go far beyond it.
  const uint64_t read = bytes_read_by_process() - before;
  // Both read the file at the limit (16 MB each) and not the large one.
  EXPECT_LT(read, uint64_t{256} << 20);
  EXPECT_EQ(tree.hash, scanned.source_hash);
  // Looks a digest up by relative path. A missing path is recorded as a failure and an empty
  // digest returned, so the test goes on to its other checks.
  const auto digest_of = [&](const std::string& rel) {
    for (const FileDigest& f : tree.files) {
      if (f.path == rel) return f.digest;
    }
    ADD_FAILURE() << rel << " has no digest";
    return Digest{};
  };
  EXPECT_EQ(digest_of("src/huge.rs"), size_digest(uint64_t{8} << 30));
  EXPECT_EQ(digest_of("src/near_limit.rs"), digest_bytes(std::string(kDigestedMaxBytes, 'a')));

  // Its size still counts; and a file within the limit counts by content.
  fs::resize_file(big, (uint64_t{8} << 30) + 1);
  // The file is now one byte longer, and that alone has to change the hash although none of its
  // content is read.
  const std::string grown = fingerprint_source_tree(root).hash;
  EXPECT_NE(grown, tree.hash);
  EXPECT_EQ(scan_project(root, {}).source_hash, grown);
  // Same length as before with only the last byte changed, so a hash that looked at the size of
  // this file would miss the edit.
  dir.write("p/src/near_limit.rs", std::string(kDigestedMaxBytes - 1, 'a') + "b");
  EXPECT_NE(fingerprint_source_tree(root).hash, grown);
}

TEST(Scan, LineCountsFollowWcWithAFinalLineCounted) {
  // Each line break counts one, and text after the last break counts as one more line unless it is
  // only carriage returns: "x\r" gives 1 but "\r\r" gives 0. In the first long text the breaks are
  // at offsets 15, 16, 31 and 32, on both sides of the sixteen-byte steps, and "tail" makes the
  // fifth line.
  const std::pair<std::string, uint64_t> cases[] = {
      {"", 0},
      {"x", 1},
      {"x\n", 1},
      {"x\r\n", 1},
      {"x\nx", 2},
      {"\n\n", 2},
      {"\r\r", 0},
      {"x\r", 1},
      {"x\n\r", 1},
      {std::string("a\0\n\0", 4), 2},  // UTF-16LE ending in a line break
      // Longer texts, read sixteen bytes at a time: breaks on either side of
      // each sixteenth byte, and a last line after them.
      {std::string(15, 'a') + "\n\n" + std::string(14, 'b') + "\n\n" + "tail", 5},
      {std::string(33, '\n'), 33},
      {std::string(40, 'x') + "\r\n\r", 1},
  };
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(count_lines(bytes), lines) << bytes;
}

// One project and the full result expected of it. The files are keyed by path relative to the
// project folder, and languages has the form made by languages_text. The lists are compared in
// order, so a change in sorting fails as surely as a missing entry.
struct Fixture {
  const char* name;
  std::map<std::string, std::string> files;
  uint32_t file_count;
  uint64_t total_lines;
  const char* languages;
  std::vector<std::string> tech_stack, core_modules, entry_files;
  const char* dependency_summary;
  // In these projects entry files come first, then the others; within each group more lines go
  // first and ties go by path. In monorepo, handler.go with 3 lines therefore precedes lib.rs with
  // 1.
  std::vector<std::string> core_files;
};

TEST(Scan, FixtureProjects) {
  // Not every file in a project is counted. In monorepo, Makefile and MyApp.CSPROJ give technology
  // labels but are not among the 11 files, and JSON files are counted with 0 lines, so the total
  // is 4 + 2 + 2 = 8. Its dependency list takes ten names from package.json and two from
  // Cargo.toml, which makes twelve and leaves no room for log or never. Its services folder has
  // only 2 counted files and is no core module, while crates and web have 3 each.
  const Fixture fixtures[] = {
      {"rust",
       {{"Cargo.toml",
         "[package]\nname = \"demo\"\n\n[dependencies]\nserde = { version = \"1\" }\ntokio = "
         "\"1\"\n\n[dev-dependencies]\ntempfile = \"3\"\n"},
        {"src/main.rs", "fn main() {\n    run();\n}\n"},
        {"src/lib.rs", "pub fn run() {}\n"},
        {"src/util/mod.rs", "pub mod x;"},
        {"README.md", "# Demo\nBuilt on nccl.\n"},
        {"target/debug/junk.rs", "fn x() {}\n"},
        {".quorvelant/book.md", "# Book\n"}},
       5,
       5,
       "Rust:3:5,Markdown:1:0",
       {"NCCL", "Rust"},
       {"src"},
       {"src/main.rs"},
       "核心第三方依赖: serde, tokio\n核心模块: src\n入口文件: src/main.rs\n语言分布:\n- Rust: 3 "
       "文件, "
       "5 行\n- Markdown: 1 文件, 0 行",
       {"src/main.rs", "src/lib.rs", "src/util/mod.rs"}},
      {"typescript",
       {{"package.json",
         R"({"name":"web","dependencies":{"zod":"3","react":"^18"},"devDependencies":{"typescript":"5"}})"},
        {"tsconfig.json", "{}\n"},
        {"src/main.tsx", "import React from 'react';\nexport const App = () => null;\n"},
        {"src/index.ts", "export * from './main';\n"},
        {"src/types.d.ts", "declare const x: number;\n"},
        {"src/app.test.ts", "test('x', () => {});\n"},
        {"dist/bundle.js", "x\n"},
        {"node_modules/react/index.js", "x\n"},
        {"web/style.css", "a {}\n"}},
       6,
       5,
       "TypeScript:4:5,JSON:2:0",
       {"Node.js", "React", "TypeScript"},
       {"src"},
       {"src/index.ts", "src/main.tsx"},
       "核心第三方依赖: react, zod\n核心模块: src\n入口文件: src/index.ts, "
       "src/main.tsx\n语言分布:\n- "
       "TypeScript: 4 文件, 5 行\n- JSON: 2 文件, 0 行",
       {"src/main.tsx", "src/index.ts"}},
      {"python",
       {{"requirements.txt",
         "requests>=2.0 ; python_version > '3'\nflask\n# comment\n-r other.txt\nnumpy[extra]==1\n"},
        {"main.py", "def main():\n    pass\n"},
        {"pkg/a.py", "a = 1\n"},
        {"pkg/b.py", "b = 1\n"},
        {"pkg/c.py", "c = 1\n"},
        {"pkg/__pycache__/a.py", "x\n"}},
       5,
       5,
       "Python:4:5",
       {"Python"},
       {"pkg"},
       {"main.py"},
       "核心第三方依赖: requests, flask, -r other.txt, numpy[extra]\n核心模块: pkg\n入口文件: "
       "main.py\n语言分布:\n- Python: 4 文件, 5 行",
       {"main.py", "pkg/a.py", "pkg/b.py", "pkg/c.py"}},
      {"go",
       {{"go.mod",
         "module example.com/app\n\ngo 1.21\n\nrequire github.com/spf13/cobra v1.8.0\n\nrequire "
         "(\n\tgolang.org/x/sync v0.1.0\n\texample.org/other v1\n)\n"},
        {"cmd/tool/main.go", "package main\n\nfunc main() {}\n"},
        {"internal/a.go", "package internal\n"},
        {"vendor/x/y.go", "package y\n"}},
       2,
       4,
       "Go:2:4",
       {"Go"},
       {},
       {"cmd/tool/main.go"},
       "核心第三方依赖: github.com/spf13/cobra, golang.org/x/sync\n核心模块: 无\n入口文件: "
       "cmd/tool/main.go\n语言分布:\n- Go: 2 文件, 4 行",
       {"cmd/tool/main.go", "internal/a.go"}},
      {"monorepo",
       {{"package.json",
         R"({"dependencies":{"a1":"1","a2":"1","a3":"1","a4":"1","a5":"1","a6":"1","a7":"1","a8":"1","a9":"1","b1":"1"}})"},
        {"Cargo.toml",
         "[workspace.dependencies]\nserde = \"1\"\n# c\nanyhow = \"1\"\nlog = \"1\"\n"},
        {"requirements.txt", "never\n"},
        {"services/api/main.go", "package main\n"},
        {"services/api/handler.go", "package main\n\nfunc H() {}\n"},
        {"crates/core/src/lib.rs", "pub struct Core;\n"},
        {"crates/core/src/main.rs", "fn main() {}\n"},
        {"crates/core/Cargo.toml", "[package]\n"},
        {"web/src/index.ts", "export {};\n"},
        {"web/src/App.tsx", "export const App = 1;\n"},
        {"web/package.json", "{}"},
        {"Makefile", "all:\n"},
        {"MyApp.CSPROJ", ""}},
       11,
       8,
       "Go:2:4,Rust:2:2,TypeScript:2:2,JSON:2:0",
       // Go holds most of the source although no go.mod sits at the root.
       {"C#", "Go", "Make", "Node.js", "Python", "Rust"},
       {"crates", "web"},
       {"crates/core/src/main.rs", "services/api/main.go", "web/src/index.ts"},
       "核心第三方依赖: a1, a2, a3, a4, a5, a6, a7, a8, a9, b1, serde, anyhow\n核心模块: crates, "
       "web\n入口文件: crates/core/src/main.rs, services/api/main.go, "
       "web/src/index.ts\n语言分布:\n- "
       "Go: 2 文件, 4 行\n- Rust: 2 文件, 2 行\n- TypeScript: 2 文件, 2 行\n- JSON: 2 文件, 0 行",
       {"crates/core/src/main.rs", "services/api/main.go", "web/src/index.ts",
        "services/api/handler.go", "crates/core/src/lib.rs", "web/src/App.tsx"}},
  };
  for (const auto& fx : fixtures) {
    TempDir dir;
    // The folder is named after the fixture because the scan takes the project name from the last
    // part of the path.
    fs::path root = dir.path() / fx.name;
    fs::create_directories(root);
    for (const auto& [rel, text] : fx.files) dir.write(std::string(fx.name) + "/" + rel, text);
    // No exclusions are passed, so target, node_modules, dist, vendor, __pycache__ and .quorvelant
    // have to be left out by the scan's own rules.
    ProjectScanResult s = scan_project(root.string(), {});
    EXPECT_EQ(s.project_name, fx.name);
    EXPECT_EQ(s.source_path, root.string()) << fx.name;
    EXPECT_EQ(s.file_count, fx.file_count) << fx.name;
    EXPECT_EQ(s.source_files_total, fx.file_count) << fx.name;
    // The list is as long as the count only because these projects stay far below the limit on
    // listed paths.
    EXPECT_EQ(s.source_files.size(), fx.file_count) << fx.name;
    EXPECT_TRUE(std::is_sorted(s.source_files.begin(), s.source_files.end())) << fx.name;
    EXPECT_EQ(s.total_lines, fx.total_lines) << fx.name;
    EXPECT_EQ(languages_text(s), fx.languages) << fx.name;
    EXPECT_EQ(s.tech_stack, fx.tech_stack) << fx.name;
    EXPECT_EQ(s.core_modules, fx.core_modules) << fx.name;
    EXPECT_EQ(s.entry_files, fx.entry_files) << fx.name;
    EXPECT_EQ(s.dependency_summary, fx.dependency_summary) << fx.name;
    EXPECT_EQ(summary_paths(s), fx.core_files) << fx.name;
    EXPECT_FALSE(s.source_files_truncated) << fx.name;
    EXPECT_FALSE(s.scan_warning.has_value()) << fx.name;
    EXPECT_EQ(s.source_hash.size(), 64u);
  }
}

TEST(Scan, ReplyFormOfARustProject) {
  TempDir dir;
  fs::path root = dir.path() / "demo";
  dir.write("demo/src/main.rs", "fn main() {\n    run();\n}\n");
  dir.write("demo/Cargo.toml", "[package]\n");
  // This file lies below the depth the tree shows but still counts in the file list and the hash.
  // It has no line break and counts as one line, which gives Rust 3 + 1 = 4 lines in the reply.
  dir.write("demo/a/b/c/d/deep.rs", "x");
  dir.write("demo/target/x.rs", "x");
  // The times differ from file to file, while the hash expected below is built from paths and
  // contents alone.
  set_mtime(root / "src/main.rs", 1700000000);
  set_mtime(root / "Cargo.toml", 1700000001);
  set_mtime(root / "a/b/c/d/deep.rs", 1700000002);
  ProjectScanResult s = scan_project(root.string(), {"**/node_modules/**"});

  // The tree stops three levels down: c is shown, d and deep.rs are not. The excluded target
  // folder is not even named.
  EXPECT_EQ(s.directory_tree, "demo\n  Cargo.toml\n  a\n    b\n      c\n  src\n    main.rs");
  EXPECT_EQ(s.source_files,
            (std::vector<std::string>{"Cargo.toml", "a/b/c/d/deep.rs", "src/main.rs"}));
  EXPECT_EQ(s.core_file_summaries.at(0).preview, "fn main() {\n    run();\n}");
  EXPECT_EQ(s.core_file_summaries.at(0).line_count, 3u);

  // The fingerprint: every counted file's relative path, a NUL byte and the
  // SHA-256 of its content, in byte order of the paths.
  Sha256 expected;
  // Builds the expected hash apart from the scanner's own code. The explicit length 1 is needed
  // for the NUL byte, since a view made from the bare literal would be empty.
  auto feed = [&](const std::string& rel, const std::string& content) {
    expected.update(rel);
    expected.update(std::string_view("\0", 1));
    Sha256 file;
    file.update(content);
    // The digest goes in as its raw bytes, not as hex text.
    auto d = file.finish();
    expected.update(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  };
  // The calls have to follow byte order, in which the capital C comes before a and s; another
  // order would give another hash.
  feed("Cargo.toml", "[package]\n");
  feed("a/b/c/d/deep.rs", "x");
  feed("src/main.rs", "fn main() {\n    run();\n}\n");
  EXPECT_EQ(s.source_hash, expected.finish_hex());

  std::string text = scan_result_to_json_text(s);
  std::vector<std::string> keys = {
      "projectName",       "sourcePath",  "sourceHash",       "fileCount",
      "totalLines",        "languages",   "techStack",        "coreModules",
      "entryFiles",        "sourceFiles", "directoryTree",    "dependencySummary",
      "coreFileSummaries", "scannedAt",   "sourceFilesTotal", "sourceFilesTruncated",
      "scanWarning"};
  // Each search starts where the previous key was found, so a key that comes too early in the text
  // is not found and fails the test. The closing quote and colon keep sourceFiles from matching
  // sourceFilesTotal.
  size_t at = 0;
  for (const auto& k : keys) {
    size_t found = text.find("\"" + k + "\":", at);
    ASSERT_NE(found, std::string::npos) << k;
    at = found;
  }
  EXPECT_NE(text.find(R"("languages":[{"language":"Rust","fileCount":2,"lineCount":4}])"),
            std::string::npos)
      << text;
  // A scan without a warning writes the key with null instead of leaving it out.
  EXPECT_NE(text.find(R"("scanWarning":null)"), std::string::npos);
  EXPECT_EQ(Json::parse(text), scan_result_to_json(s));
}

TEST(Scan, EmptyFolderAndErrors) {
  TempDir dir;
  fs::path root = dir.path() / "empty";
  fs::create_directory(root);
  ProjectScanResult s = scan_project(root.string(), {});
  EXPECT_EQ(s.file_count, 0u);
  EXPECT_EQ(s.total_lines, 0u);
  EXPECT_TRUE(s.languages.empty() && s.tech_stack.empty() && s.source_files.empty() &&
              s.entry_files.empty() && s.core_modules.empty() && s.core_file_summaries.empty());
  // No file feeds the hash here, so this is SHA-256 of empty input.
  EXPECT_EQ(s.source_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(s.directory_tree, "empty");
  EXPECT_EQ(s.dependency_summary, "核心模块: 无\n入口文件: 无\n语言分布:");
  EXPECT_FALSE(s.scan_warning.has_value());

  // An empty exclusion entry leaves out everything, the root included.
  dir.write("empty/src/a.rs", "x\n");
  // The entry "./" has nothing left after its prefix and so acts as the empty entry; the new
  // source file is not counted and src is missing from the tree.
  s = scan_project(root.string(), {"./"});
  EXPECT_EQ(s.file_count, 0u);
  EXPECT_EQ(s.directory_tree, "empty");

  // A trailing "/." still gives the folder's name, but a path ending in ".." has no name to take
  // and gives "unknown". The second call relies on src, which was created above.
  EXPECT_EQ(scan_project(root.string() + "/.", {}).project_name, "empty");
  EXPECT_EQ(scan_project(root.string() + "/src/..", {}).project_name, "unknown");

  // A regular file and a missing path fail in the same way, and the message repeats the path just
  // as it was passed.
  for (std::string bad : {root.string() + "/src/a.rs", root.string() + "/none"}) {
    try {
      scan_project(bad, {});
      ADD_FAILURE() << bad;
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), "Not a directory: " + bad);
    }
  }
}

TEST(Scan, ProblemEntriesAreSkippedNotFatal) {
  TempDir dir;
  dir.write("src/a.rs", "fn a() {}\n");
  fs::create_symlink(dir.path() / "missing.rs", dir.path() / "src/dangling.rs");
  // Opening a pipe for reading waits until something opens it for writing. Nothing does here, so a
  // scan that tried to read it would hang the test.
  ASSERT_EQ(mkfifo((dir.path() / "src/pipe.rs").c_str(), 0644), 0);
  // Links are yielded, never entered: one to a file counts, one to a folder not.
  fs::create_symlink(dir.path() / "src/a.rs", dir.path() / "alias.rs");
  fs::create_symlink(dir.path() / "src", dir.path() / "folder.rs");
  // Capturing has to begin before the scan, because the skipped link is reported on stderr and not
  // in the result.
  testing::internal::CaptureStderr();
  ProjectScanResult s = scan_project(dir.path().string(), {});
  std::string err = testing::internal::GetCapturedStderr();
  // The pipe counts with no lines and is never read; the dangling link is
  // left out and reported.
  EXPECT_EQ(s.source_files, (std::vector<std::string>{"alias.rs", "src/a.rs", "src/pipe.rs"}));
  // One line from src/a.rs and one from its alias, which counts as a file of its own; the pipe
  // adds none.
  EXPECT_EQ(s.total_lines, 2u);
  EXPECT_NE(err.find("src/dangling.rs: No such file or directory (os error 2)"), std::string::npos)
      << err;
}

TEST(Scan, ExactCountsUpToHalfAMegabyteThenEstimates) {
  TempDir dir;
  std::string exact;
  for (int i = 0; i < 262144; ++i) exact += "a\n";  // 524288 bytes
  dir.write("exact.rs", exact);
  // One byte past the limit, the count becomes an estimate of one line per 48 bytes, rounded down:
  // 524289 / 48 = 10922. The file of exactly 524288 bytes is still counted, so the total is 262144
  // + 10922 = 273066.
  dir.write("big.rs", exact + "a");
  ProjectScanResult s = scan_project(dir.path().string(), {});
  EXPECT_EQ(languages_text(s), "Rust:2:" + std::to_string(262144 + 524289 / 48));
  // The file that was only estimated gets no summary.
  EXPECT_EQ(summary_paths(s), std::vector<std::string>{"exact.rs"});
}

TEST(Scan, AnUnreadableLargeFileIsStillEstimated) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  TempDir dir;
  // The size is 524336 bytes, and 524336 / 48 rounds down to 10923. The estimate needs only the
  // size, which can be had without permission to read the file.
  dir.write("big.rs", std::string(524289 + 47, 'a'));
  fs::permissions(dir.path() / "big.rs", fs::perms::none);
  ProjectScanResult s = scan_project(dir.path().string(), {});
  fs::permissions(dir.path() / "big.rs", fs::perms::owner_all);
  EXPECT_EQ(languages_text(s), "Rust:1:" + std::to_string((524289 + 47) / 48));
}

TEST(Scan, HashFollowsNamesAndContentsNotTimes) {
  TempDir dir;
  dir.write("src/a.rs", "fn a() {}\n");
  dir.write("docs/guide.md", "# g\n");
  dir.write("big/large.rs", std::string(kExactCountMaxBytes + 10, 'x'));
  set_mtime(dir.path() / "src/a.rs", 1600000000);
  // Each call makes a full new scan, so a call placed after an edit sees the edit.
  auto hash = [&] { return scan_project(dir.path().string(), {}).source_hash; };
  std::string first = hash();
  EXPECT_EQ(hash(), first);
  EXPECT_EQ(fingerprint_source_tree(dir.path().string()).hash, first);

  set_mtime(dir.path() / "src/a.rs", 1600000001);  // touched, not changed
  EXPECT_EQ(hash(), first);
  dir.write("src/a.rs", "fn b() {}\n");  // same size, same second
  // With the size and the write time both as before, only reading the content can tell this edit.
  set_mtime(dir.path() / "src/a.rs", 1600000001);
  std::string edited = hash();
  EXPECT_NE(edited, first);
  // The length stays at the limit plus 10 and only the last byte differs, so neither the size nor
  // the estimated line count changes.
  dir.write("big/large.rs", std::string(kExactCountMaxBytes + 9, 'x') + "y");
  EXPECT_NE(hash(), edited);  // a file too large to count lines is still read
  std::string sized = hash();
  // Only the folder's name changes here; the content of guide.md stays the same, so the new hash
  // comes from the path.
  fs::rename(dir.path() / "docs", dir.path() / "doc");
  EXPECT_NE(hash(), sized);
  // The application's own output folder never changes it.
  std::string before = hash();
  dir.write(".quorvelant/book.md", "x");
  EXPECT_EQ(hash(), before);
  // Nor does a link out of the project, which is never read.
  TempDir outside;
  // The link has an ending that counts inside the project, as docs/guide.md does, so it is its
  // target outside that keeps it out of the hash.
  fs::create_symlink(outside.write("secret.md", "s"), dir.path() / "docs.md");
  EXPECT_EQ(hash(), before);
  EXPECT_EQ(fingerprint_source_tree(dir.path().string()).hash, before);
}

TEST(Scan, ResultDoesNotDependOnTheNumberOfReaders) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) {
    std::string body;
    // The lengths repeat every 50 files, so six files share each line count from 0 to 49. Such
    // ties have to be settled in the same way however the threads finish.
    for (int k = 0; k < (i * 7) % 50; ++k) body += "let x = " + std::to_string(k) + ";\n";
    dir.write("m" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".rs", body);
  }
  ScanLimits one;
  one.threads = 1;
  ScanLimits many;
  many.threads = 8;
  ProjectScanResult a = scan_project(dir.path().string(), {}, one);
  ProjectScanResult b = scan_project(dir.path().string(), {}, many);
  // The time of the scan is the one field that may differ between the two runs, so it is blanked
  // before the texts are compared.
  a.scanned_at = b.scanned_at = "";
  EXPECT_EQ(scan_result_to_json_text(a), scan_result_to_json_text(b));
  EXPECT_EQ(a.core_file_summaries.size(), 8u);
}

TEST(Scan, PathListCutAt25000) {
  TempDir dir;
  // One file more than the list may hold: the counts still give 25001 while the list is cut to
  // 25000 and the warning names both numbers.
  test::make_empty_files(dir.path(), 25001, ".txt");
  ProjectScanResult s = scan_project(dir.path().string(), {});
  EXPECT_EQ(s.file_count, 25001u);
  EXPECT_EQ(s.source_files_total, 25001u);
  EXPECT_EQ(s.source_files.size(), 25000u);
  EXPECT_TRUE(s.source_files_truncated);
  EXPECT_EQ(s.scan_warning.value(),
            "已索引 25001 个文件，前端仅加载前 25000 条路径列表；keyFiles 校验仍走磁盘。");
}

TEST(Scan, WalkStopsAtTheFileLimit) {
  // The rule of the 250,000-file limit with a smaller one: such a tree takes
  // far too long to create in a unit test.
  TempDir dir;
  test::make_empty_files(dir.path() / "a", 1001, ".txt");
  ScanLimits limits;
  // Both limits are passed here: 1001 files against 1000 for the walk, and 1000 counted files
  // against 100 listed paths. There is room for one warning, and the one about the stopped walk is
  // given.
  limits.max_files = 1000;
  limits.max_paths = 100;
  ProjectScanResult s = scan_project(dir.path().string(), {}, limits);
  EXPECT_EQ(s.file_count, 1000u);
  EXPECT_EQ(s.source_files.size(), 100u);
  EXPECT_TRUE(s.source_files_truncated);
  EXPECT_EQ(
      s.scan_warning.value(),
      "仓库文件过多，扫描在 1000 个文件处停止。建议在项目根添加排除目录或使用更小的源码子目录。");

  // The file past the limit is in no count and not in the hash: the last file
  // in walk order is a/d0/f999.txt (names compare byte by byte).
  std::string stopped_hash = s.source_hash;
  // Now exactly 1000 files remain, the same ones the first scan counted before it stopped. An
  // equal hash shows that the file past the limit had no part in it.
  fs::remove(dir.path() / "a/d0/f999.txt");
  limits.max_files = 1000;
  s = scan_project(dir.path().string(), {}, limits);
  EXPECT_FALSE(s.scan_warning.value().empty());  // still 1000 truncated paths
  EXPECT_EQ(s.file_count, 1000u);
  EXPECT_EQ(s.source_hash, stopped_hash);
}

TEST(Scan, CommandRepliesWhileOtherCommandsRun) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("src/f" + std::to_string(i) + ".rs", "fn f() {}\n");
  TaskRuntime runtime{4};
  HostContext host;
  host.runtime = &runtime;
  CommandTable table;
  register_project_commands(table);
  table.add("ping_command", CommandKind::Sync,
            [](const Args&, CommandContext&) { return Json(1); });
  Dispatcher dispatcher(host, table);
  // Guards the order list, since responders may run on different threads.
  std::mutex mu;
  std::vector<std::string> order;
  auto call = [&](const std::string& name, Json args) {
    // The promise is shared because the responder can run after this lambda has returned.
    auto p = std::make_shared<std::promise<std::pair<bool, Json>>>();
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    // The name is copied because the caller's string is a temporary that may be gone when the
    // reply comes. The mutex and the list are held by reference, so each reply has to be waited
    // for before the test ends.
    c.responder = [&, p, name](bool ok, Json v) {
      {
        // The name is recorded before the promise is fulfilled, so whoever gets the reply finds it
        // in the list.
        std::lock_guard<std::mutex> lock(mu);
        order.push_back(name);
      }
      p->set_value({ok, std::move(v)});
    };
    dispatcher.dispatch(std::move(c));
    return p->get_future();
  };
  auto scan = call("scan_project_command", {{"sourcePath", dir.path().string()}});
  auto ping = call("ping_command", Json::object());
  // The ping is sent after the scan and waited for first. If the scan held up the dispatcher, its
  // name would stand first in the list.
  EXPECT_TRUE(ping.get().first);
  auto [ok, reply] = scan.get();
  ASSERT_TRUE(ok) << reply;
  // Both replies have arrived by now and no other call is running, so the list can be read without
  // the lock.
  EXPECT_EQ(order.front(), "ping_command");
  EXPECT_EQ(reply["fileCount"], 3000);
  // The same 17 keys that the reply form test lists, with the null warning among them.
  EXPECT_EQ(reply.size(), 17u);
  EXPECT_EQ(reply["scanWarning"], nullptr);

  // A wrong argument type is answered through the responder as an error text, not thrown at the
  // caller; the same goes for the missing folder below.
  auto bad = call("scan_project_command", {{"sourcePath", 5}}).get();
  EXPECT_EQ(bad.second,
            "invalid args `sourcePath` for command `scan_project_command`: invalid type: integer "
            "`5`, expected a string");
  auto missing = call("scan_project_command", {{"sourcePath", dir.path().string() + "/x"}}).get();
  EXPECT_EQ(missing.second, "Not a directory: " + dir.path().string() + "/x");
}

}  // namespace
}  // namespace qv
