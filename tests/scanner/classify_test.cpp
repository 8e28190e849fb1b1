/*
 * Checks how paths are sorted into source, configuration, binary and entry files by their names,
 * and how exclusion entries decide which paths a walk leaves out. The classification test passes
 * bare strings and creates no files. The exclusion tests build a temporary folder first, because
 * build_exclusion_set takes the root and merges the default names, the caller's entries and the
 * root's ignore file into one set. That set then answers for relative paths, for absolute paths
 * and for the walk filter. Most cases sit in tables, and a failing row prints its path or name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/scanner/classify.h"
#include "services/scanner/exclusion.h"
#include "services/scanner/walk.h"
#include "support/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

TEST(Classify, LanguagesSourceConfigAndEntryFiles) {
  struct Case {
    const char* path;
    const char* language;  // "" for none
    // The two flags are independent answers: JSON, Markdown and YAML are configuration or
    // documents without being source, and YAML has no language either. Each source row here
    // expects both flags.
    bool source, config_or_doc;
  } cases[] = {
      {"src/types.d.ts", "TypeScript", true, true},
      {"include/util.H", "C/C++ Header", true, true},
      {"package.json", "JSON", false, true},
      {"README.md", "Markdown", false, true},
      {"config/app.yml", "", false, true},
      {".eslintrc.json", "JSON", false, true},
      {"Main.RS", "Rust", true, true},
      {"x/a.Kt", "Kotlin", true, true},
      {"k.\xE2\x84\xAAt", "Kotlin", true, true},  // Kelvin sign lower-cases to 'k'
      {"web/app.css", "", false, false},
      {"Makefile", "", false, false},
      {".gitignore", "", false, false},
      {"notes.", "", false, false},
      {"archive.tar.gz", "", false, false},
      {"a.cu", "CUDA", true, true},
      {"a.hh", "C++ Header", true, true},
      {"a.groovy", "Groovy", true, true},
      {"a.mm", "Objective-C++", true, true},
  };
  for (const auto& c : cases) {
    auto lang = language_for_path(c.path);
    EXPECT_EQ(lang ? std::string(*lang) : "", c.language) << c.path;
    EXPECT_EQ(is_source_file(c.path), c.source) << c.path;
    EXPECT_EQ(is_config_or_doc(c.path), c.config_or_doc) << c.path;
  }
  EXPECT_EQ(file_extension_lower("LOGO.PNG").value(), "png");
  // A trailing dot gives an extension that is present but empty, while ".." has none. A byte that
  // is not valid UTF-8 also gives none.
  EXPECT_EQ(file_extension_lower("notes.").value(), "");
  EXPECT_FALSE(file_extension_lower("..").has_value());
  EXPECT_FALSE(file_extension_lower("a.\xFF").has_value());
  EXPECT_TRUE(is_binary_extension("woff2"));
  EXPECT_FALSE(is_binary_extension("gz"));

  for (const char* yes :
       {"main.rs", "app/src/main.ts", "cmd/tool/main.go", "lib/main.dart", "src/App.tsx",
        "index.js", "a/Program.cs", "src/main.rs", "src/bin/extra.rs", "src/bin/cargo/main.rs",
        "crates/xtask/src/main.rs", "__main__.py", "src/pkg/__main__.py", "manage.py",
        "bin/tool.dart", "packages/cli/index.js", "packages/core/src/index.js"}) {
    EXPECT_TRUE(is_entry_file(yes)) << yes;
  }
  // Near misses of the patterns above. Case counts (src/Main.ts), src must be a whole component
  // (mysrc/main.rs), a main.rs may sit one folder below src/bin but not two, and src/bin/.rs has
  // no name before its extension.
  for (const char* no : {"src/Main.ts", "a/index.js", "a/src/app.tsx", "main.kt", "src/lib.rs",
                         "src/bin/a/b/main.rs", "src/bin/.rs", "mysrc/main.rs", "bin/a/b.dart",
                         "packages/cli/lib/index.js"}) {
    EXPECT_FALSE(is_entry_file(no)) << no;
  }
  // 'Z' is 0x5A and 'a' is 0x61, so upper case sorts first and no case folding takes place.
  EXPECT_LT(compare_file_names("Zeta", "alpha"), 0);
  EXPECT_LT(compare_file_names("a", "ab"), 0);
  EXPECT_LT(compare_file_names("a\x7F", "a\xC3\xA9"), 0);  // bytes compare unsigned
}

TEST(Exclusion, EntriesNormaliseAndMatchByComponentPrefixAndSuffix) {
  EXPECT_EQ(normalize_rel_path(" ././src/gen// "), "src/gen");
  // Backslashes turn into slashes after the "./" prefix and the trailing slashes have been cut, so
  // the ones they produce stay in the entry.
  EXPECT_EQ(normalize_rel_path(".\\build"), "./build");
  EXPECT_EQ(normalize_rel_path("build\\"), "build/");
  EXPECT_EQ(normalize_rel_path("./"), "");

  test::TempDir dir;
  fs::path root = dir.path();
  ExclusionSet set = build_exclusion_set(
      root, {"build/", "./build", ".\\build", "build\\", "src/gen", "**/node_modules/**", "a*b"});
  EXPECT_EQ(set.size(), default_excluded_dir_names().size() + 5);  // build is a default
  EXPECT_TRUE(set.contains("./build"));
  EXPECT_TRUE(set.contains("build/"));
  EXPECT_TRUE(set.contains(".quorvelant"));

  // Whole components only: an entry is never a bare suffix of a name.
  struct Case {
    const char* rel;
    // "src/gen" excludes src/gen/a.ts as a prefix and lib2/src/gen as a suffix, but not
    // src/gen2/c.ts, whose second component differs. "a*b" matches a name with a literal star.
    bool excluded;
  } cases[] = {
      {"src/zlib", false},
      {"zlib", false},
      {"src/mylib.rs", false},
      {"debug/a.rs", false},
      {"node_modules/a.js", true},
      {"x/dist", true},
      {"scripts/rebuild", false},
      {"scripts/mkbin", false},
      {"src/gen/a.ts", true},
      {"lib2/src/gen", true},
      {"src/gen2/c.ts", false},
      {"x/node_modules/y", true},
      {"x/a*b", true},
      {".quorvelant/book.md", true},
      {".quorvel", true},
      {"src/main.rs", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_excluded_path(root / c.rel, root, set), c.excluded) << c.rel;
    EXPECT_EQ(set.excludes_relative(c.rel), c.excluded) << c.rel;
  }
  // A path that does not lie under the root counts as excluded.
  EXPECT_TRUE(is_excluded_path("/elsewhere/a.rs", root, set));
  // A name holding '\' splits into components like a path.
  EXPECT_TRUE(set.excludes_relative("x\\dist\\y.rs"));

  // An empty entry excludes everything, the root included.
  ExclusionSet all = build_exclusion_set(root, {"./"});
  EXPECT_TRUE(is_excluded_path(root, root, all));
  EXPECT_TRUE(all.excludes_relative("src/main.rs"));
}

TEST(Exclusion, WalkFilterKeepsFoldersAndSourceConfigDocFiles) {
  test::TempDir dir;
  fs::path root = dir.path();
  for (const char* f : {"assets.zip/a.ts", "src/a.rs", "logo.png", "run.sh", "x.yml"}) {
    dir.write(f, "");
  }
  // A link without a target is kept despite its extension, and so is ghost.bin, which does not
  // exist at all. logo.png and run.sh are dropped as regular files of an unwanted kind.
  fs::create_symlink(root / "none", root / "ghost.dat");
  ExclusionSet set = build_exclusion_set(root, {});
  fs::create_directory(root / "node_modules");
  struct Case {
    const char* rel;
    bool kept;
  } cases[] = {{"assets.zip", true},    {"src", true},       {"src/a.rs", true},
               {"x.yml", true},         {"logo.png", false}, {"run.sh", false},
               {"node_modules", false}, {"ghost.dat", true}, {"ghost.bin", true}};
  for (const auto& c : cases)
    EXPECT_EQ(walk_entry_filter(root / c.rel, root, set), c.kept) << c.rel;
}

TEST(Exclusion, IgnoreFileLines) {
  struct Case {
    const char* name;
    // Lines are trimmed, including the '\r' of a CRLF ending, and '#' starts a comment only at the
    // front, so "dist # old" is an entry as it stands. One invalid byte discards the whole file,
    // even the good line before it.
    std::string text;
    std::vector<std::string> added;
    std::vector<std::string> absent;
  } cases[] = {
      {"comments, blanks, spaces and ./",
       "# generated\n\n  dist2  \r\n./out/\ndist # old\n",
       {"dist2", "out", "dist # old"},
       {"# generated", ""}},
      {"a line of ./ adds the empty entry", "./\n", {""}, {}},
      {"a byte-order mark stays on the first line",
       "\xEF\xBB\xBF# c\nx\n",
       {"\xEF\xBB\xBF# c", "x"},
       {}},
      {"not utf-8 adds nothing", "x\n\xFF\n", {}, {"x"}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write(".quorvelignore", c.text);
    ExclusionSet set = build_exclusion_set(dir.path(), {});
    size_t added = 0;
    for (const auto& e : c.added) {
      EXPECT_TRUE(set.contains(e)) << c.name << ": " << e;
      // Entries that are already defaults don't enlarge the set. Leaving them out of the count
      // lets the size check below catch a stray entry that no row names.
      added += default_excluded_dir_names().contains(e) ? 0 : 1;
    }
    for (const auto& e : c.absent) EXPECT_FALSE(set.contains(e)) << c.name << ": " << e;
    EXPECT_EQ(set.size(), default_excluded_dir_names().size() + added) << c.name;
  }
  // Ignore files below the root are not read.
  test::TempDir dir;
  dir.write("sub/.quorvelignore", "x\n");
  EXPECT_FALSE(build_exclusion_set(dir.path(), {}).contains("x"));
}

}  // namespace
}  // namespace qv
