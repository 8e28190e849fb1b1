/*
 * Moves staged bytes into a downloads folder and checks that whatever already holds the wanted
 * name stays untouched while the download takes the next numbered one. The main test crosses a
 * table of blocking entries with a table of suggested names, and repeats each pair for a staging
 * folder on the same file system and, where possible, on another. The last test covers the staging
 * folders themselves: removal when their owner goes out of scope, and the sweep of those left
 * behind.
 */
#include "common/download_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Creates missing parent folders and replaces earlier content, so stage() can reuse one path; a
// file that can't be opened throws.
fs::path put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

struct Placement {
  const char* what;
  // Puts an entry at `at`; `outside` is a folder beside the downloads folder.
  std::function<void(const fs::path& at, const fs::path& outside)> make;
};

const std::vector<Placement>& placements() {
  static const std::vector<Placement> table = {
      {"dangling link",
       [](const fs::path& at, const fs::path& outside) {
         // The target is never created, so a file at outside/planted afterwards would mean bytes
         // went through the link.
         fs::create_symlink(outside / "planted", at);
       }},
      {"link to a file",
       [](const fs::path& at, const fs::path& outside) {
         put(outside / "victim.txt", "keep me");
         fs::create_symlink(outside / "victim.txt", at);
       }},
      {"link to a folder",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
      {"named pipe",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"file", [](const fs::path& at, const fs::path&) { put(at, "old"); }},
  };
  return table;
}

// What the page suggests, and the name the download takes in an empty
// folder and beside one taken entry.
struct Name {
  const char* suggested;
  const char* first;
  const char* second;
};

// A leading dot starts no extension, so .env becomes ".env (2)" while escape.sh becomes "escape
// (2).sh". Folder parts are dropped, and a name with nothing left, such as "" or "..", turns into
// "download".
const Name kNames[] = {
    {"Book_Reading notes.md", "Book_Reading notes.md", "Book_Reading notes (2).md"},
    {"walkthrough", "walkthrough", "walkthrough (2)"},
    {".env", ".env", ".env (2)"},
    {"../../escape.sh", "escape.sh", "escape (2).sh"},
    {"", "download", "download (2)"},
    {"..", "download", "download (2)"},
};

fs::path stage(const fs::path& dir, const std::string& bytes) {
  fs::create_directories(dir);
  return put(dir / "staged.part", bytes);
}

// Staging folders to try: one on the downloads folder's file system and, when
// the machine has one, one on another (the bytes are then copied).
std::vector<fs::path> staging_homes(const test::TempDir& dir) {
  std::vector<fs::path> homes{dir / "staging"};
  struct stat a {
  }, b{};
  // Different st_dev values mean a rename can't cross from one to the other, which forces the
  // copy; a failed stat or an unwritable /dev/shm just leaves the one home.
  if (::stat(dir.path().c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    char pattern[] = "/dev/shm/qv-download-test-XXXXXX";
    if (::mkdtemp(pattern)) homes.emplace_back(pattern);
  }
  return homes;
}

TEST(PlaceDownload, AnyEntryTakesTheNameAndNothingIsWrittenThroughIt) {
  for (const Placement& placement : placements()) {
    for (const Name& name : kNames) {
      test::TempDir dir;
      for (const fs::path& home : staging_homes(dir)) {
        SCOPED_TRACE(std::string(placement.what) + " / \"" + name.suggested + "\" / staged in " +
                     home.string());
        // Both homes share one TempDir, so the length of the home path (32 for the /dev/shm one)
        // keeps their folders apart; this needs the lengths to differ.
        const fs::path downloads = dir / ("downloads-" + std::to_string(home.native().size()));
        const fs::path outside = dir / ("outside-" + std::to_string(home.native().size()));
        fs::create_directories(downloads);
        fs::create_directories(outside);
        const std::string file_name = download_file_name(name.suggested);
        ASSERT_EQ(file_name, name.first);
        placement.make(downloads / file_name, outside);

        const fs::path placed = place_download(stage(home, "exported"), downloads, file_name);

        EXPECT_EQ(placed, downloads / name.second);
        EXPECT_EQ(test::slurp(placed), "exported");
        EXPECT_FALSE(fs::is_symlink(placed));
        EXPECT_FALSE(fs::exists(home / "staged.part"));
        // What stood at the name is as it was, and nothing appeared outside.
        const fs::file_status kept = fs::symlink_status(downloads / file_name);
        // symlink_status looks at the entry itself, so a dangling link counts as present, where
        // fs::exists would report it missing.
        EXPECT_NE(kept.type(), fs::file_type::not_found);
        EXPECT_FALSE(fs::exists(outside / "planted"));
        if (fs::exists(outside / "victim.txt")) {
          EXPECT_EQ(test::slurp(outside / "victim.txt"), "keep me");
        }
        std::vector<fs::path> outside_entries;
        for (const auto& e : fs::directory_iterator(outside)) outside_entries.push_back(e.path());
        EXPECT_LE(outside_entries.size(), 1u);
        // This home lies outside the TempDir, so it is removed here.
        if (home.string().starts_with("/dev/shm/")) fs::remove_all(home);
      }
    }
  }
}

TEST(PlaceDownload, FreeNameIsTakenAsSuggestedAndLaterOnesCount) {
  test::TempDir dir;
  fs::create_directories(dir / "downloads");
  EXPECT_EQ(place_download(stage(dir / "s", "1"), dir / "downloads", "notes.md"),
            dir / "downloads" / "notes.md");
  EXPECT_EQ(place_download(stage(dir / "s", "2"), dir / "downloads", "notes.md"),
            dir / "downloads" / "notes (2).md");
  // The link's target doesn't exist, yet the link holds (3), so the next download must go on to
  // (4).
  fs::create_symlink(dir / "nowhere", dir / "downloads" / "notes (3).md");
  EXPECT_EQ(place_download(stage(dir / "s", "4"), dir / "downloads", "notes.md"),
            dir / "downloads" / "notes (4).md");
  EXPECT_EQ(test::slurp(dir / "downloads" / "notes.md"), "1");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(DownloadStaging, RemovedWhenDoneAndSweptOnlyWhenNoLiveDownloadHoldsIt) {
  test::TempDir dir;
  const fs::path home = dir / "staging";
  fs::path finished;
  {
    // Leaving this block destroys the object, which must remove the folder even though a file is
    // still in it.
    DownloadStaging staging(home);
    finished = staging.folder();
    put(finished / "partial", "x");
  }
  EXPECT_FALSE(fs::exists(finished));

  // A folder left by a process that died, one of a live download, and
  // entries of other names: only the first goes.
  DownloadStaging live(home);
  fs::create_directories(home / "dl-dead01");
  put(home / "dl-dead01" / "partial", "x");
  fs::create_directories(home / "keep-me");
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  put(outside / "f", "x");
  // It has the dl- prefix but is a link, so the sweep must leave both it and outside/f alone.
  fs::create_symlink(outside, home / "dl-link01");
  // Both look old enough to be left over.
  const timespec old[2] = {{1, 0}, {1, 0}};
  // Times are set after the partial file was written, since adding an entry renews a folder's
  // modification time. Both folders get the same age, so age can't be what tells them apart.
  for (const fs::path& p : {home / "dl-dead01", live.folder()}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  }

  // Nor is a folder reached through a link in place of the staging folder.
  fs::create_directories(outside / "dl-dead02");
  // Made old as well, so its age can't be what spares it.
  ASSERT_EQ(::utimensat(AT_FDCWD, (outside / "dl-dead02").c_str(), old, 0), 0);
  fs::create_directory_symlink(outside, dir / "linked");
  sweep_download_staging(dir / "linked");
  EXPECT_TRUE(fs::exists(outside / "dl-dead02"));

  sweep_download_staging(home);

  EXPECT_FALSE(fs::exists(home / "dl-dead01"));
  EXPECT_TRUE(fs::exists(live.folder()));
  EXPECT_TRUE(fs::exists(home / "keep-me"));
  EXPECT_TRUE(fs::is_symlink(home / "dl-link01"));
  EXPECT_TRUE(fs::exists(outside / "f"));
}

}  // namespace
}  // namespace qv
