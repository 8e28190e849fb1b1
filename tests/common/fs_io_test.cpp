#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFiles) {
  test::TempDir dir;
  auto p = dir / "a.txt";
  write_file_atomic(p, "first, longer content");
  write_file_atomic(p, "second");
  EXPECT_EQ(read_file_bytes(p), "second");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomic, ModeForNewFilesAndKeptForExisting) {
  test::TempDir dir;
  auto p = dir / "secret.json";
  write_file_atomic(p, "{}", 0600);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  write_file_atomic(p, "{\"a\":1}");  // default mode must not widen it
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomic, ExactModeTightensAnExistingFile) {
  test::TempDir dir;
  auto p = dir.write("settings.json", "{}");
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  UniqueFd folder = open_folder(dir.path());
  write_file_atomic_at(folder.get(), "settings.json", "{\"k\":1}", 0600, false);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileAt, NeverFollowsALinkAtTheName) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  dir.write("outside/file.txt", "outside");
  fs::create_directories(dir / "in");
  fs::create_symlink(dir / "outside/file.txt", dir / "in/file.txt");
  fs::create_directory_symlink(dir / "outside", dir / "in/sub");
  UniqueFd in = open_folder_at(AT_FDCWD, (dir / "in").string());

  auto error_of = [](auto&& f) {
    try {
      f();
    } catch (const AppError& e) {
      return e.text();
    }
    return std::string();
  };
  EXPECT_EQ(error_of([&] { read_file_bytes_at(in.get(), "file.txt"); }),
            "IO error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(error_of([&] { open_folder_at(in.get(), "sub"); }),
            "IO error: Not a directory (os error 20)");

  // Writing replaces the link itself; the outside file stays as it was.
  write_file_atomic_at(in.get(), "file.txt", "inside");
  EXPECT_EQ(read_file_utf8_at(in.get(), "file.txt"), "inside");
  EXPECT_EQ(read_file_bytes(dir / "outside/file.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(dir / "in/file.txt"));

  UniqueFd moved = std::move(in);
  EXPECT_FALSE(in);
  EXPECT_EQ(read_file_bytes_at(moved.get(), "file.txt"), "inside");
}

TEST(ReadFile, Errors) {
  test::TempDir dir;
  EXPECT_THROW(read_file_bytes(dir / "missing"), AppError);
  try {
    read_file_bytes(dir.path());
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "IO error: Is a directory (os error 21)");
  }
  // A named pipe without a writer is refused at once instead of waiting.
  auto fifo = dir / "pipe.rs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    read_file_bytes(fifo);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "IO error: not a regular file");
  }
  EXPECT_THROW(read_file_bytes("/dev/zero"), AppError);
}

TEST(ReadFile, LimitRefusesByTheClaimedSizeWithoutReservingIt) {
  // An 8 GB sparse file: refused over a limit, and read up to one without
  // memory being set aside for what it claims.
  test::TempDir dir;
  auto p = dir.write("huge.rs", "");
  ASSERT_EQ(::truncate(p.c_str(), 8LL << 30), 0);
  UniqueFd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  try {
    read_open_file(f.get(), "src/huge.rs", kMaxOpenFileBytes);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "file too large to open: src/huge.rs (8192 MB)");
  }
  EXPECT_EQ(file_too_large("a", (16 << 20) + 1).text(), "file too large to open: a (16.1 MB)");
}

TEST(ReadFile, IntoAReusedBufferHoldsEachFileWhole) {
  test::TempDir dir;
  std::string long_text;
  for (int i = 0; long_text.size() < 200000; ++i) long_text += "line " + std::to_string(i) + "\n";
  // Longer, shorter and empty files in turn, then one that claims no size
  // but has content (as files under /proc do).
  std::vector<std::pair<std::filesystem::path, std::string>> files = {
      {dir.write("long.md", long_text), long_text},
      {dir.write("short.md", "abc"), "abc"},
      {dir.write("empty.md", ""), ""},
      {dir.write("long-again.md", long_text), long_text},
  };
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  files.emplace_back("/proc/self/cmdline",
                     std::string(std::istreambuf_iterator<char>(cmdline), {}));
  ASSERT_FALSE(files.back().second.empty());
  std::string out = "left from before";
  for (const auto& [path, expected] : files) {
    UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(f) << path;
    read_open_file_into(f.get(), path.filename().string(), out);
    EXPECT_EQ(out, expected) << path;
    if (path.parent_path() == dir.path()) {
      EXPECT_GE(out.capacity() - out.size(), kReadSlack);
    }
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

namespace fs = std::filesystem;

// What a writer killed before its rename leaves: its temporary, which no one
// holds any more. Only the host's own folders are swept, and only of names
// the atomic writer gives.
TEST(WriteFileAtomic, ClearsTemporariesOfDeadWritersOnly) {
  test::TempDir dir;
  seal_data_area(dir.path());
  auto temp = [](const std::string& target, const std::string& suffix) {
    return "." + target + std::string(kTemporaryMark) + suffix;
  };
  const fs::path dead = dir.write(temp("a.md", "abcdefghij"), "half a chapter");
  const fs::path live = dir.write(temp("b.md", "klmnopqrst"), "being written");
  const fs::path young_empty = dir.write(temp("c.md", "uvwxyz0123"), "");
  const fs::path own = dir.write(".notes.tmp", "not the writer's");
  const fs::path users = dir.write(".thesis.docx.tmp-abcdefghij", "a user's");
  UniqueFd held(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  write_file_atomic(dir / "x.json", "{}");
  EXPECT_FALSE(fs::exists(dead));
  const fs::path dead_set = dir.write(temp("fact-map.json", "0123456789"), "{");
  AtomicFileSet set(dir.path());
  set.stage("y.json", "{}");
  set.commit();
  EXPECT_FALSE(fs::exists(dead_set));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(young_empty));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(users));
  EXPECT_EQ(test::slurp(dir / "x.json"), "{}");

  // Once old enough, an empty one is no writer's either.
  fs::last_write_time(young_empty, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  write_file_atomic(dir / "x.json", "{}");
  EXPECT_FALSE(fs::exists(young_empty));
  EXPECT_TRUE(fs::exists(live));

  // A folder the user chose is never swept, whatever its files are called.
  test::TempDir chosen;
  const fs::path theirs = chosen.write(temp("report.pdf", "abcdefghij"), "kept");
  const fs::path thesis = chosen.write(".thesis.docx.tmp-abcdefghij", "kept");
  write_file_atomic(chosen / "x.json", "{}");
  AtomicFileSet other(chosen.path());
  EXPECT_TRUE(fs::exists(theirs));
  EXPECT_TRUE(fs::exists(thesis));
}

}  // namespace
}  // namespace qv
