#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_error.h"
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
  EXPECT_EQ(index.find("UTIL.ts"), searched);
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

TEST(ResolveSourceFile, UnreadableFolderFailsTheSearch) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  TempDir dir;
  dir.write("proj/a/x.rs", "x");
  dir.write("proj/b/y.rs", "y");
  fs::permissions(dir.path() / "proj/b", fs::perms::none);
  std::string e = error_of(dir.path() / "proj", "x.rs");
  fs::permissions(dir.path() / "proj/b", fs::perms::owner_all);
  EXPECT_EQ(e, "Failed to read directory " + (dir.path() / "proj/b").string() +
                   ": Permission denied (os error 13)");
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
