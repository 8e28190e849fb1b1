#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "services/scanner/source_text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

std::string error_of(const fs::path& root, const std::string& rel) {
  try {
    resolve_source_file(root, rel);
  } catch (const AppError& e) {
    return e.text();
  }
  return "(resolved)";
}

TEST(ResolveSourceFile, FindsFilesDirectlyOrByName) {
  TempDir dir;
  fs::path root = dir.path() / "proj";
  dir.write("proj/src/main.rs", "fn main() {}\n");
  dir.write("proj/src/core/Util.ts", "export {}\n");
  dir.write("proj/README.md", "a");
  dir.write("proj/docs/guide/README.md", "b");
  dir.write("proj/node_modules/x/only.ts", "c");

  struct Case {
    std::string rel, absolute, relative;
  } cases[] = {
      {" .\\src\\main.rs ", "src/main.rs", "src/main.rs"},
      {"././src/main.rs", "src/main.rs", "src/main.rs"},
      {"lib/Core/util.TS", "src/core/Util.ts", "src/core/Util.ts"},
      {"main.rs", "src/main.rs", "src/main.rs"},
  };
  for (const auto& c : cases) {
    auto r = resolve_source_file(root, c.rel);
    EXPECT_EQ(r.absolute, root / c.absolute) << c.rel;
    EXPECT_EQ(r.relative, c.relative) << c.rel;
  }
  // A root written with a trailing separator gives the same relative paths.
  EXPECT_EQ(resolve_source_file(root.string() + "/", "util.ts").relative, "src/core/Util.ts");

  // Matches come in listing order, which the file system decides.
  std::string a = (root / "README.md").string(), b = (root / "docs/guide/README.md").string();
  std::string ambiguous = error_of(root, "docs/readme.md");
  EXPECT_TRUE(ambiguous == "Ambiguous file path: docs/readme.md (matches: " + a + ", " + b + ")" ||
              ambiguous == "Ambiguous file path: docs/readme.md (matches: " + b + ", " + a + ")")
      << ambiguous;

  EXPECT_EQ(error_of(root, " nothing.rs"), "File not found:  nothing.rs");
  EXPECT_EQ(error_of(root, "src"), "File not found: src");          // a folder never resolves
  EXPECT_EQ(error_of(root, "only.ts"), "File not found: only.ts");  // skipped folder
  EXPECT_EQ(error_of(dir.path() / "missing", "a.rs").rfind("Failed to read directory ", 0), 0u);
}

TEST(ResolveSourceFile, PathsStayInsideTheProject) {
  TempDir dir;
  fs::path root = dir.path() / "proj";
  dir.write("proj/src/a.rs", "a");
  dir.write("outside/secret.rs", "s");
  dir.write("outside/dir/deep.rs", "d");
  fs::create_symlink(dir.path() / "outside/secret.rs", root / "src/link.rs");
  fs::create_symlink(dir.path() / "outside/dir", root / "linked");
  fs::create_symlink(root / "src/a.rs", root / "inner.rs");

  for (std::string rel :
       std::vector<std::string>{"../outside/secret.rs", "src/../../outside/secret.rs",
                                (dir.path() / "outside/secret.rs").string(), "src/link.rs",
                                "link.rs", "linked/deep.rs", "deep.rs"}) {
    EXPECT_EQ(error_of(root, rel), "File not found: " + rel) << rel;
  }
  // A link that stays inside the project resolves.
  EXPECT_EQ(resolve_source_file(root, "inner.rs").relative, "inner.rs");
  // An escaping path is looked for by its name inside the project only.
  for (std::string rel : {"/src/a.rs", "../proj/src/a.rs", "src/../../a.rs"}) {
    ResolvedSourceFile found = resolve_source_file(root, rel);
    EXPECT_EQ(found.relative, "src/a.rs") << rel;
    EXPECT_EQ(found.absolute, root / "src/a.rs") << rel;
  }
}

TEST(ProjectNameIndex, AnswersLikeTheNameSearchFromOneWalk) {
  TempDir dir;
  fs::path root = dir.path() / "proj";
  for (const char* rel : {"a/Util.ts", "b/c/util.ts", "target/util.ts", "d/main.rs", "util.TS"}) {
    dir.write(std::string("proj/") + rel, "x");
  }
  ProjectNameIndex index(root);
  std::vector<fs::path> searched;
  find_files_by_name(root, "UTIL.ts", searched);
  std::vector<fs::path> indexed;
  for (const auto& rel : index.find("UTIL.ts")) indexed.push_back(root / rel);
  EXPECT_EQ(indexed, searched);
  EXPECT_EQ(index.find("util.ts").size(), 3u);
  EXPECT_TRUE(index.find("none.rs").empty());
  // The folder was walked once: a file added since is not in the index.
  dir.write("proj/e/late.rs", "x");
  EXPECT_TRUE(index.find("late.rs").empty());
  // Resolution through the index answers as without it.
  EXPECT_EQ(resolve_source_file(root, "src/main.rs", &index).relative, "d/main.rs");
  EXPECT_EQ(error_of(root, "util.ts").rfind("Ambiguous file path: util.ts (matches: ", 0), 0u);

  ProjectNameIndex missing(dir.path() / "nowhere");
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(missing.find("a.rs"), AppError);
  }
}

TEST(ResolveSourceFile, TheSearchPassesOverFoldersItCannotEnter) {
  // A folder nested deeper than the system takes in one path, and (for a
  // user other than root) one that cannot be read: the search walks past
  // both, and a missing file stays a missing file.
  TempDir dir;
  dir.write("proj/a/x.rs", "x");
  const fs::path root = dir.path() / "proj";
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string part(250, 'd');
  for (int i = 0; i < 20; ++i) {  // 5000 bytes of path
    ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  write_file_atomic_at(fd, "deep.rs", "deep");
  close(fd);
  fs::create_directories(root / "b");
  fs::permissions(root / "b", fs::perms::none);

  EXPECT_EQ(error_of(root, "nothing.rs"), "File not found: nothing.rs");
  EXPECT_EQ(resolve_source_file(root, "x.rs").relative, "a/x.rs");
  ResolvedSourceFile deep = resolve_source_file(root, "deep.rs");
  EXPECT_EQ(read_source_text(deep), "deep");
  EXPECT_EQ(deep.relative.size(), 20 * 251 + 7);
  fs::permissions(root / "b", fs::perms::owner_all);
}

TEST(ResolveSourceFile, NeverReadsAFileSwappedForAnOutsideLink) {
  // A helper process-like thread keeps swapping the project's file for a link
  // to an outside file: what is read is the project's file or nothing.
  TempDir dir;
  dir.write("outside/a.rs", "secret");
  dir.write("proj/src/a.rs", "inside");
  const fs::path root = dir.path() / "proj";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      std::error_code ec;
      fs::rename(root / "src/a.rs", root / "src/a.real", ec);
      fs::create_symlink(dir.path() / "outside/a.rs", root / "src/a.rs", ec);
      std::this_thread::yield();
      fs::remove(root / "src/a.rs", ec);
      fs::rename(root / "src/a.real", root / "src/a.rs", ec);
      // The project's own file stands for a moment in every round, so that
      // some reads find it even on a loaded machine.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int read = 0;
  // Race for a while, and on a loaded machine on until some read found the
  // project's own file (within a bound that a working resolver never nears).
  const auto start = std::chrono::steady_clock::now();
  const auto racing = [&] {
    const auto spent = std::chrono::steady_clock::now() - start;
    return spent < std::chrono::milliseconds(800) || (read == 0 && spent < std::chrono::seconds(30));
  };
  while (racing()) {
    try {
      std::string text = read_source_text(resolve_source_file(root, "src/a.rs"));
      ASSERT_EQ(text, "inside");
      ++read;
    } catch (const AppError&) {
      // Not there at this instant.
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(read, 0);
}

TEST(SourceText, ReadsAndSplitsLines) {
  TempDir dir;
  EXPECT_EQ(read_text_file(dir.write("gb.txt", "\xD6\xD0\xCE\xC4\r\n")),
            "\xE4\xB8\xAD\xE6\x96\x87\r\n");
  try {
    read_text_file(dir.path() / "none.txt");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "IO error: No such file or directory (os error 2)");
  }

  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\n", {"a"}},
      {"a\rb\n\nc\r", {"a\rb", "", "c\r"}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
  }
  EXPECT_EQ(join_lines({"a", "", "b"}), "a\n\nb");
  EXPECT_EQ(join_lines({}), "");
}

// The lines SourceLines reads from a file holding `bytes`.
std::vector<std::string> streamed_lines(const TempDir& dir, const std::string& bytes) {
  auto path = dir.write("f.txt", bytes);
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  SourceLines reader(fd.get(), "f.txt");
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(&line)) lines.push_back(line);
  return lines;
}

// Every byte of a literal, NULs included, without the terminating one.
template <size_t N>
std::string bytes_of(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(SourceLines, CutTheLinesOfTheWholeDecodedText) {
  TempDir dir;
  const std::string cases[] = {
      "",
      "a\r\nb\n\nc",
      "\xEF\xBB\xBF" "bom\nline\n",
      "\xEF\xBB\xBF\xE9 bad after a mark\r\n",
      "caf\xE9 \nnot utf-8 nor gb18030\n",
      "\xD6\xD0\xCE\xC4\r\n\xD6\xD0\n",           // gb18030
      "\xD6\n\xD0",                                 // a gb18030 lead cut by a line feed
      bytes_of("\xFF\xFEh\0i\0\r\0\n\0\n\0\n\0x"),  // UTF-16LE, odd last byte
      bytes_of("\xFE\xFF\0a\0\n\xD8\x3D\0\n\0b"),   // UTF-16BE, lone surrogate
      bytes_of("\xFF\xFE\xFE\xFF\0a\0\n"),           // a second mark switches
      "\xFF\xFE\xEF\xBB\xBFu\xE9\n",
      "\xE4\xB8\xAD\n\x81",                          // valid UTF-8 until the last byte
  };
  for (const auto& bytes : cases) {
    EXPECT_EQ(streamed_lines(dir, bytes), split_lines(decode_text_bytes(bytes))) << bytes;
  }
  // Random bytes over a small alphabet that meets every decoder's faults.
  std::mt19937 rng(7);
  const std::string alphabet("\n\r\0a0\x81\xD6\xE4\xB8\xFE\xFF\xEF\xBB\xBF\x80\xD8", 16);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const size_t n = rng() % 24;
    for (size_t i = 0; i < n; ++i) bytes.push_back(alphabet[rng() % alphabet.size()]);
    ASSERT_EQ(streamed_lines(dir, bytes), split_lines(decode_text_bytes(bytes)));
  }
}

TEST(SourceLines, ReadOnlyAsFarAsTheLinesTaken) {
  // An 8 GB sparse file after two short lines: the lines are read without
  // the rest, and a line longer than a file the host opens is refused.
  TempDir dir;
  auto path = dir.write("huge.rs", "one\ntwo\n");
  ASSERT_EQ(truncate(path.c_str(), 8LL << 30), 0);
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  SourceLines reader(fd.get(), "huge.rs");
  std::string line;
  ASSERT_TRUE(reader.next(&line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(reader.next(nullptr));
  EXPECT_FALSE(reader.at_end());
  try {
    reader.next(&line);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "file too large to open: huge.rs (8192 MB)");
  }
}

TEST(SourceText, LanguageIds) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/main.RS", "rust"},   {"Makefile", "text"},
      {".env", "text"},          {"a.d.ts", "typescript"},
      {"x/y.tsx", "typescript"}, {"k.mm", "objective-cpp"},
      {"k.cu", "cpp"},           {"h.h", "c"},
      {"w.yaml", "text"},        {"notes.", "text"},
      {"a.tar.gz", "text"},      {"App.Vue", "vue"},
      {"b.CJS", "javascript"},   {"s.sc", "scala"},
      {"p.json", "json"},
  };
  for (const auto& [path, id] : cases) EXPECT_EQ(source_language_id(path), id) << path;
}

}  // namespace
}  // namespace qv
