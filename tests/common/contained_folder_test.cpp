#include "common/contained_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/fs_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_at(const ContainedFolder& folder, const std::string& rel) {
  UniqueFd fd = folder.open_regular(rel);
  return fd ? read_open_file(fd.get(), rel) : "<none>";
}

TEST(ContainedFolder, FollowsLinksOnlyWhileTheyStayInside) {
  test::TempDir dir;
  dir.write("outside/secret.txt", "secret");
  dir.write("proj/src/a.rs", "a");
  const fs::path proj = dir / "proj";
  fs::create_symlink("src/a.rs", proj / "rel_in");
  fs::create_symlink(proj / "src/a.rs", proj / "abs_in");
  fs::create_directory_symlink("src", proj / "srcdir");
  fs::create_symlink("../outside/secret.txt", proj / "rel_out");
  fs::create_symlink(dir / "outside/secret.txt", proj / "abs_out");
  fs::create_directory_symlink(dir / "outside", proj / "dir_out");
  fs::create_symlink("missing", proj / "dangling");
  fs::create_symlink("loop", proj / "loop");
  // An absolute target that reaches the project through a link elsewhere.
  fs::create_directory_symlink(proj, dir / "alias");
  fs::create_symlink(dir / "alias/src/a.rs", proj / "via_alias");
  ContainedFolder folder(proj);

  const std::pair<const char*, const char*> cases[] = {
      {"src/a.rs", "a"},
      {"rel_in", "a"},
      {"abs_in", "a"},
      {"srcdir/a.rs", "a"},
      {"src/../src/a.rs", "a"},
      {"srcdir/../src/a.rs", "a"},
      {"via_alias", "a"},
      {"rel_out", "<none>"},
      {"abs_out", "<none>"},
      {"dir_out/secret.txt", "<none>"},
      {"../outside/secret.txt", "<none>"},
      {"src/../../outside/secret.txt", "<none>"},
      {"/etc/hostname", "<none>"},
      {"dangling", "<none>"},
      {"loop", "<none>"},
      {"src", "<none>"},
  };
  for (const auto& [rel, want] : cases) EXPECT_EQ(read_at(folder, rel), want) << rel;

  int error = 0;
  EXPECT_FALSE(folder.open("abs_out", error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(folder.open("src", error, true));
}

TEST(ContainedFolder, OpensBelowThePlatformPathLimit) {
  test::TempDir dir;
  const std::string part(200, 'd');
  std::string rel;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 30; ++i) {  // about 6000 bytes of path
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    rel += part + "/";
  }
  write_file_atomic_at(fd, "deep.rs", "deep");
  ::close(fd);
  ContainedFolder folder(dir.path());
  EXPECT_EQ(read_at(folder, rel + "deep.rs"), "deep");
}

TEST(ContainedFolder, NeverReadsAFileSwappedForAnOutsideLink) {
  // A helper thread keeps swapping a project file (and its folder) for links
  // to an outside file while it is read: every read gives the project's
  // file or nothing.
  test::TempDir dir;
  dir.write("outside/secret.txt", "secret");
  dir.write("proj/src/a.rs", "inside");
  const fs::path proj = dir / "proj";
  ContainedFolder folder(proj);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    bool file = true;
    while (!stop) {
      std::error_code ec;
      if (file) {
        fs::rename(proj / "src/a.rs", proj / "src/a.real", ec);
        fs::create_symlink(dir / "outside/secret.txt", proj / "src/a.rs", ec);
        std::this_thread::yield();
        fs::remove(proj / "src/a.rs", ec);
        fs::rename(proj / "src/a.real", proj / "src/a.rs", ec);
      } else {
        fs::rename(proj / "src", proj / "src.real", ec);
        fs::create_directory_symlink(dir / "outside", proj / "src", ec);
        std::this_thread::yield();
        fs::remove(proj / "src", ec);
        fs::rename(proj / "src.real", proj / "src", ec);
      }
      file = !file;
      // The project's own file stands for a moment in every round, so that
      // some reads find it even on a loaded machine.
      std::this_thread::sleep_for(100us);
    }
  });
  fs::create_symlink("secret.txt", dir / "outside/a.rs");
  // An absolute link into the project is resolved step by step rather than
  // by the kernel in one call: both ways are raced.
  fs::create_symlink(proj / "src/a.rs", proj / "abs");
  int inside = 0;
  // Race for a while, and on a loaded machine on until some read found the
  // project's own file (within a bound that a working reader never nears).
  const auto start = std::chrono::steady_clock::now();
  const auto racing = [&] {
    const auto spent = std::chrono::steady_clock::now() - start;
    return spent < 800ms || (inside == 0 && spent < 30s);
  };
  for (int i = 0; racing(); ++i) {
    std::string got = read_at(folder, i % 2 ? "abs" : "src/a.rs");
    ASSERT_NE(got, "secret");
    if (got == "inside") ++inside;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(inside, 0);
}

}  // namespace
}  // namespace qv
