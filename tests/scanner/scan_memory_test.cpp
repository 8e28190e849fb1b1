#include "services/scanner/scan_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/project/project_commands.h"
#include "lib/dispatcher.h"
#include "services/scanner/scan.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Sets the write time of `path` (links not followed) to an hour ago.
void write_an_hour_ago(const fs::path& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A project last written an hour ago, so that a scan can vouch for it.
void make_project(const TempDir& dir) {
  dir.write("src/main.rs", "fn main() {}\n");
  dir.write("src/deep/lib.rs", "pub fn f() {}\n");
  dir.write("package.json", R"({"dependencies":{"left-pad":"1"}})");
  dir.write("node_modules/pad/index.js", "module.exports = 1;\n");
  dir.write("docs/logo.png", "png");
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    write_an_hour_ago(entry.path());
  }
  write_an_hour_ago(dir.path());
}

// Replaces a file's bytes with as many others and gives it its old write
// time back: only its change time tells.
void edit_in_place(const fs::path& path) {
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::string bytes(static_cast<size_t>(before.st_size), 'x');
  FILE* f = std::fopen(path.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const std::vector<std::string> kExcluded = {"**/node_modules/**"};

TEST(ScanMemory, AKeptScanAnswersOnlyWhileNothingItSawHasChanged) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool still_current;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const TempDir&) {}, true},
      {"a file of an excluded folder",
       [](const TempDir& d) {
         d.write("node_modules/pad/other.js", "1;\n");
         edit_in_place(d / "node_modules/pad/index.js");
       },
       true},
      {"a file's content, its size and write time kept",
       [](const TempDir& d) { edit_in_place(d / "src/deep/lib.rs"); }, false},
      {"a file added deep down", [](const TempDir& d) { d.write("src/deep/new.rs", "x\n"); },
       false},
      {"a file removed", [](const TempDir& d) { fs::remove(d / "src/main.rs"); }, false},
      {"a file renamed",
       [](const TempDir& d) { fs::rename(d / "src/main.rs", d / "src/start.rs"); }, false},
      {"a file that is not counted added", [](const TempDir& d) { d.write("docs/b.png", "b"); },
       false},
      {"the ignore file written",
       [](const TempDir& d) {
         d.write(".quorvelignore", "src/deep\n");
         write_an_hour_ago(d / ".quorvelignore");
         write_an_hour_ago(d.path());
       },
       false},
      {"a manifest edited in place", [](const TempDir& d) { edit_in_place(d / "package.json"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_project(dir);
    const std::string root = dir.path().string();
    ProjectScanResult scan = scan_project(root, kExcluded);
    ASSERT_TRUE(scan.tree_status && scan.tree_status->usable());
    remember_scan(scan, kExcluded, "kept reply");
    c.change(dir);
    EXPECT_EQ(current_scan_reply(root, kExcluded).has_value(), c.still_current);
    // Only the same folder text with the same exclusions is answered.
    EXPECT_FALSE(current_scan_reply(root, {}));
    EXPECT_FALSE(current_scan_reply(root + "/", kExcluded));
  }
}

// Writes a file of the project as an editor would, dated an hour ago so that
// a scan can vouch for it at once.
void rewrite(const TempDir& dir, const std::string& rel, const std::string& bytes) {
  write_an_hour_ago(dir.write(rel, bytes));
}

// Saves a file as many editors do: the new content written to a file of its
// own and renamed over the old one, which is first copied to a backup beside
// it when asked; the folder is dated back with the rest.
void save_by_rename(const TempDir& dir, const std::string& rel, const std::string& bytes,
                    bool backup) {
  const fs::path path = dir / rel;
  if (backup) fs::copy_file(path, path.string() + "~");
  rewrite(dir, rel + ".new", bytes);
  fs::rename(path.string() + ".new", path);
  write_an_hour_ago(path.parent_path());
}

std::string lines_of(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "let x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  return text;
}

// More source files than the scan previews, of different sizes, beside a file
// too large to count exactly, two that are not source, a C file and a manifest.
void make_larger_project(const TempDir& dir) {
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "src/%s/f%02d.rs", i % 2 ? "a" : "b", i);
    dir.write(name, lines_of(i + 1));
  }
  dir.write("src/a/huge.rs", std::string(600000, 'x') + "\n");
  dir.write("config/app.toml", "name = 1\n");
  dir.write("config/app.yaml", "name: 1\n");
  dir.write("src/tool.c", "int helper(void) { return 0; }\n");
  dir.write("package.json", R"({"dependencies":{"left-pad":"1"}})");
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    write_an_hour_ago(entry.path());
  }
  write_an_hour_ago(dir.path());
}

// The reply of a scan, less the time it was made.
Json reply_of(const ProjectScanResult& scan) {
  Json reply = scan_result_to_json(scan);
  reply.erase("scannedAt");
  return reply;
}

TEST(ScanMemory, ALaterScanReadsAgainOnlyEditedFilesAndAnswersAsAWholeScan) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool files_read_again;  // otherwise the project is to be scanned whole
  };
  const std::vector<Case> cases = {
      {"a small file grown the largest, into the previewed files",
       [](const TempDir& d) { rewrite(d, "src/b/f02.rs", lines_of(90)); }, true},
      {"a file's content, its size and write time kept",
       [](const TempDir& d) { edit_in_place(d / "src/a/f39.rs"); }, true},
      {"a file made the program's entry",
       [](const TempDir& d) { rewrite(d, "src/tool.c", "int main(void) { return 0; }\n"); }, true},
      {"a file that is not source, and the one too large to count",
       [](const TempDir& d) {
         rewrite(d, "config/app.toml", "name = 2\n");
         rewrite(d, "src/a/huge.rs", std::string(700000, 'y'));
       },
       true},
      {"a file saved by renaming a new one over it",
       [](const TempDir& d) { save_by_rename(d, "src/a/f03.rs", lines_of(7), false); }, true},
      {"a file saved so, its old content left beside it as a backup the tree shows",
       [](const TempDir& d) { save_by_rename(d, "src/b/f04.rs", lines_of(95), true); }, true},
      {"an empty folder added",
       [](const TempDir& d) {
         fs::create_directory(d / "src/c");
         write_an_hour_ago(d / "src/c");
         write_an_hour_ago(d / "src");
       },
       true},
      {"a file renamed",
       [](const TempDir& d) {
         fs::rename(d / "src/a/f05.rs", d / "src/a/g05.rs");
         write_an_hour_ago(d / "src/a");
       },
       false},
      {"a file made a link to another",
       [](const TempDir& d) {
         fs::remove(d / "src/a/f07.rs");
         fs::create_symlink("f09.rs", d / "src/a/f07.rs");
         write_an_hour_ago(d / "src/a");
       },
       true},
      {"a file added", [](const TempDir& d) { rewrite(d, "src/a/new.rs", "fn new() {}\n"); },
       false},
      {"a file removed", [](const TempDir& d) { fs::remove(d / "src/a/f01.rs"); }, false},
      {"a manifest of the root", [](const TempDir& d) { edit_in_place(d / "package.json"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_larger_project(dir);
    const std::string root = dir.path().string();
    ProjectScanResult scan = scan_project(root, kExcluded);
    ASSERT_TRUE(scan.memo && scan.tree_status->usable());
    EXPECT_TRUE(rescan_changed_files(root, kExcluded, *scan.tree_status, *scan.memo).unchanged);

    c.change(dir);
    Rescan rescan = rescan_changed_files(root, kExcluded, *scan.tree_status, *scan.memo);
    EXPECT_FALSE(rescan.unchanged);
    ASSERT_EQ(rescan.scan.has_value(), c.files_read_again);
    if (!rescan.scan) continue;
    EXPECT_EQ(reply_of(*rescan.scan), reply_of(scan_project(root, kExcluded)));

    // What it kept serves the next scan in turn.
    const ProjectScanResult& refreshed = *rescan.scan;
    ASSERT_TRUE(refreshed.memo && refreshed.tree_status->usable());
    EXPECT_TRUE(
        rescan_changed_files(root, kExcluded, *refreshed.tree_status, *refreshed.memo).unchanged);
    rewrite(dir, "src/a/f01.rs", lines_of(3));
    Rescan again = rescan_changed_files(root, kExcluded, *refreshed.tree_status, *refreshed.memo);
    ASSERT_TRUE(again.scan);
    EXPECT_EQ(reply_of(*again.scan), reply_of(scan_project(root, kExcluded)));
  }
}

TEST(ScanMemory, AScanOfATreeWrittenMomentsBeforeCannotVouchForIt) {
  TempDir dir;
  make_project(dir);
  dir.write("src/just_saved.rs", "fn now() {}\n");
  ProjectScanResult scan = scan_project(dir.path().string(), kExcluded);
  EXPECT_FALSE(scan.tree_status->usable());
  remember_scan(scan, kExcluded, "kept reply");
  EXPECT_FALSE(current_scan_reply(dir.path().string(), kExcluded));
}

TEST(ScanMemory, TheScanCommandTakesTheKeptScanOnlyWhenAskedTo) {
  test::IsolatedHome home;
  TempDir dir;
  make_project(dir);
  const std::string root = dir.path().string();
  TaskRuntime runtime{2};
  HostContext host;
  host.runtime = &runtime;
  CommandTable table;
  register_project_commands(table);
  Dispatcher dispatcher(host, table);
  auto scan_command = [&](std::optional<bool> reuse) {
    Json args = {{"sourcePath", root}, {"excludedPaths", kExcluded}};
    if (reuse) args["reuseCurrent"] = *reuse;
    return test::call_command(dispatcher, "scan_project_command", args);
  };

  // A scan through the command is kept for the next caller that asks.
  auto first = scan_command(std::nullopt);
  ASSERT_TRUE(first.ok) << first.value;
  std::optional<std::string> kept = current_scan_reply(root, kExcluded);
  ASSERT_TRUE(kept);
  EXPECT_EQ(Json::parse(*kept), first.value);

  // The kept reply stands in for a scan only when the caller asks for one.
  remember_scan(scan_project(root, kExcluded), kExcluded, R"({"kept":true})");
  EXPECT_EQ(scan_command(true).value, Json({{"kept", true}}));
  auto fresh = scan_command(false);
  ASSERT_TRUE(fresh.ok);
  EXPECT_EQ(fresh.value["fileCount"], first.value["fileCount"]);

  // A file edited since: the kept scan brought up to date, and kept.
  remember_scan(scan_project(root, kExcluded), kExcluded, R"({"kept":true})");
  rewrite(dir, "src/main.rs", "fn main() { run(); }\n");
  auto edited = scan_command(true);
  ASSERT_TRUE(edited.ok);
  Json whole = reply_of(scan_project(root, kExcluded));
  edited.value.erase("scannedAt");
  EXPECT_EQ(edited.value, whole);
  std::optional<std::string> kept_now = current_scan_reply(root, kExcluded);
  ASSERT_TRUE(kept_now);
  Json kept_reply = Json::parse(*kept_now);
  kept_reply.erase("scannedAt");
  EXPECT_EQ(kept_reply, whole);
  // Only whole scans leave a fingerprint for a book planned from them.
  const fs::path fingerprints = project_data_dir(root) / "source-snapshots";
  EXPECT_TRUE(fs::exists(fingerprints / (first.value["sourceHash"].get<std::string>() + ".json")));
  EXPECT_FALSE(fs::exists(fingerprints / (whole["sourceHash"].get<std::string>() + ".json")));

  // Once the project changed, asking for the kept scan scans again.
  remember_scan(scan_project(root, kExcluded), kExcluded, R"({"kept":true})");
  dir.write("src/added.rs", "fn added() {}\n");
  auto rescanned = scan_command(true);
  ASSERT_TRUE(rescanned.ok);
  EXPECT_EQ(rescanned.value["fileCount"], first.value["fileCount"].get<int>() + 1);

  Json wrong = {{"sourcePath", root}, {"reuseCurrent", "yes"}};
  auto refused = test::call_command(dispatcher, "scan_project_command", wrong);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.get<std::string>().starts_with("invalid args `reuseCurrent`"))
      << refused.value;
}

}  // namespace
}  // namespace qv
