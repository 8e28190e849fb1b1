/*
 * Checks how a chapter's source files are packed into a byte budget, each one whole, as a slice,
 * or as a note that it was omitted. The tests write files into the fixture's folder, slice a list
 * of keys, and compare the content, the coverage note, the line counts and the symbols. Boundary
 * tests first measure a block with an unlimited budget, then ask again with exactly that size and
 * with one byte less.
 */
#include "services/source_slice/chapter_slice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Expected when no listed file is long enough to be sliced, even if one was omitted for lack of
// budget.
const std::string kWholeNote = "本章源码材料为 keyFiles 完整内容（每行附带绝对行号 L{num}: ）。";
// The paths of the files chosen for slicing follow this prefix, including one whose slice did not
// fit either.
const std::string kSlicedPrefix =
    "以下文件采用「文件头 + 符号骨架大纲 + 核心数据结构与主干函数」精选切片（每行附带绝对行号 "
    "L{num}: ）：";

std::string omitted(const std::string& path) {
  return "### File: " + path + "\n> 已省略：超出本章源码 Token 预算";
}

// A file of `count` lines with a short function every 1000 lines.
std::string source_of(size_t count) {
  std::string out;
  for (size_t i = 1; i <= count; ++i) {
    switch (i % 1000) {
      case 1:
        out += "fn f" + std::to_string(i) + "() {\n";
        break;
      case 3:
        out += "}\n";
        break;
      default:
        out += "  x;\n";
    }
  }
  return out;
}

class ChapterSlice : public ::testing::Test {
 protected:
  ChapterSlice() {
    dir_.write("small.rs", "fn a() {\n}\n");
    dir_.write("empty.txt", "");
    fs::create_directories(dir_ / "folder");
  }
  ChapterSourceSlice slice(const std::vector<std::string>& keys,
                           uint64_t budget = kDefaultSliceBudget) {
    return slice_chapter_sources(dir_.path().string(), keys, budget);
  }
  // The length of a file's own block, as given with an unlimited budget.
  size_t whole_size(const std::string& key) { return slice({key}, UINT64_MAX).content.size(); }

  test::TempDir dir_;
};

TEST_F(ChapterSlice, EmptyListAndWholeFiles) {
  ChapterSourceSlice empty = slice({});
  EXPECT_EQ(empty.content, "");
  EXPECT_EQ(empty.coverageNote, kWholeNote);
  EXPECT_TRUE(empty.fileLineCounts.empty());
  EXPECT_TRUE(empty.symbols.empty());

  ChapterSourceSlice s = slice({"small.rs", "empty.txt"});
  // The range ends at the line count, so an empty file reads 1-0 and its fence holds one blank
  // line. Blocks are joined by an empty line, with none after the last.
  EXPECT_EQ(s.content,
            "### File: small.rs (1-2)\n```\nL1: fn a() {\nL2: }\n```\n\n"
            "### File: empty.txt (1-0)\n```\n\n```");
  EXPECT_EQ(s.coverageNote, kWholeNote);
  ASSERT_EQ(s.fileLineCounts.size(), 2u);
  EXPECT_EQ(s.fileLineCounts[1].lineCount, 0u);
  // A file without symbols still gets its entry, so this list matches the files one for one.
  ASSERT_EQ(s.symbols.size(), 2u);
  EXPECT_EQ(s.symbols[0].symbols, (std::vector<SourceSymbol>{{"a", "function", 1, 2}}));
  EXPECT_EQ(to_json(s)["fileLineCounts"].dump(),
            R"([{"path":"small.rs","lineCount":2},{"path":"empty.txt","lineCount":0}])");
}

TEST_F(ChapterSlice, PathsMissingFilesFoldersAndEscapes) {
  dir_.write("src/deep/a.rs", "x\n");
  test::TempDir outside;
  fs::path secret = outside.write("secret.rs", "secret\n");
  fs::create_symlink(secret, dir_ / "link.rs");
  dir_.write("inner/b.rs", "y\n");
  fs::create_symlink(dir_ / "inner/b.rs", dir_ / "inside_link.rs");

  // Four of these ten keys survive. Backslashes become slashes, a link that stays inside is kept,
  // and a repeated key is repeated in the result. Any key with ".." is dropped here, even
  // src/../small.rs, which would end inside the folder.
  ChapterSourceSlice s =
      slice({"src\\deep\\a.rs", "missing.rs", "folder",
             "../" + outside.path().filename().string() + "/secret.rs", secret.string(), "link.rs",
             "src/../small.rs", "inside_link.rs", "small.rs", "small.rs"});
  std::vector<std::string> paths;
  for (const auto& c : s.fileLineCounts) paths.push_back(c.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"src/deep/a.rs", "inside_link.rs", "small.rs", "small.rs"}));
  EXPECT_TRUE(s.content.starts_with("### File: src/deep/a.rs (1-1)\n```\nL1: x\n```\n\n"));
  // Two of the dropped keys contain this word themselves, so this also shows that no omission note
  // is written for them.
  EXPECT_EQ(s.content.find("secret"), std::string::npos);
}

TEST_F(ChapterSlice, NotADirectory) {
  for (std::string root : {(dir_ / "small.rs").string(), (dir_ / "nowhere").string()}) {
    try {
      slice_chapter_sources(root, {"small.rs"}, 100);
      // Unlike FAIL, this does not leave the test, so the second root is still tried.
      ADD_FAILURE() << root;
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), "Not a directory: " + root);
    }
  }
}

TEST_F(ChapterSlice, LineCountBoundaries) {
  // The sizes sit on both sides of the two limits, 2500 against 2501 and 3500 against 3501, with
  // 3000 between them.
  for (size_t n : {2500u, 2501u, 3000u, 3500u, 3501u})
    dir_.write("f" + std::to_string(n) + ".rs", source_of(n));

  // Below 2501 lines: whole when it fits, else omitted, never sliced.
  const size_t w2500 = whole_size("f2500.rs");
  EXPECT_TRUE(slice({"f2500.rs"}, w2500).content.starts_with("### File: f2500.rs (1-2500)\n"));
  ChapterSourceSlice tight = slice({"f2500.rs"}, w2500 - 1);
  EXPECT_EQ(tight.content, omitted("f2500.rs"));
  // The file was left out, yet at 2500 lines it was never due for slicing, so the note does not
  // name it.
  EXPECT_EQ(tight.coverageNote, kWholeNote);

  // 2501 to 3500 lines: whole when the whole file fits, else a slice, else omitted.
  for (const char* key : {"f2501.rs", "f3000.rs", "f3500.rs"}) {
    const std::string k = key;
    const std::string lines = k.substr(1, 4);
    std::string whole = slice({k}, UINT64_MAX).content;
    ASSERT_TRUE(whole.starts_with("### File: " + k + " (1-" + lines + ")\n")) << k;
    ChapterSourceSlice fits = slice({k}, whole.size());
    EXPECT_EQ(fits.content, whole);
    EXPECT_EQ(fits.coverageNote, kWholeNote);

    // One byte less than the whole block is enough to switch to the slice.
    ChapterSourceSlice sliced = slice({k}, whole.size() - 1);
    EXPECT_TRUE(sliced.content.starts_with("### File: " + k + " (head 1-80)\n")) << k;
    EXPECT_NE(sliced.content.find(" :: 符号骨架概览 (共 "), std::string::npos);
    EXPECT_EQ(sliced.coverageNote, kSlicedPrefix + k);

    ChapterSourceSlice none = slice({k}, sliced.content.size() - 1);
    EXPECT_EQ(none.content, omitted(k));
    // The note names the file although its slice was omitted: it follows the choice to slice, not
    // what fitted.
    EXPECT_EQ(none.coverageNote, kSlicedPrefix + k);
  }

  // Beyond 3500 lines: always a slice, however large the budget.
  ChapterSourceSlice big = slice({"f3501.rs"}, UINT64_MAX);
  EXPECT_TRUE(big.content.starts_with("### File: f3501.rs (head 1-80)\n"));
  EXPECT_EQ(big.coverageNote, kSlicedPrefix + "f3501.rs");
}

TEST_F(ChapterSlice, BudgetZeroAndLaterFilesThatStillFit) {
  dir_.write("big.rs", source_of(3501));
  ChapterSourceSlice zero = slice({"small.rs", "big.rs"}, 0);
  EXPECT_EQ(zero.content, omitted("small.rs") + "\n\n" + omitted("big.rs"));
  // Files omitted for budget were still read, so they keep their line counts and symbols.
  EXPECT_EQ(zero.fileLineCounts.size(), 2u);
  EXPECT_EQ(zero.symbols.size(), 2u);
  EXPECT_EQ(zero.coverageNote, kSlicedPrefix + "big.rs");

  // The separators and notes are not counted: the small file still fits
  // after the big one was left out.
  const size_t small = whole_size("small.rs");
  // The budget is exactly one small.rs: the omitted big file spends nothing, the first copy spends
  // it all, and the second finds nothing left.
  ChapterSourceSlice later = slice({"big.rs", "small.rs", "small.rs"}, small);
  EXPECT_EQ(later.content, omitted("big.rs") + "\n\n" + slice({"small.rs"}).content + "\n\n" +
                               omitted("small.rs"));
}

TEST_F(ChapterSlice, BudgetCountsBytes) {
  dir_.write("zh.md", "中文\n");
  // The two Chinese characters take three bytes each in UTF-8, six bytes for two characters.
  const std::string block = "### File: zh.md (1-1)\n```\nL1: 中文\n```";
  EXPECT_EQ(slice({"zh.md"}, block.size()).content, block);
  EXPECT_EQ(slice({"zh.md"}, block.size() - 1).content, omitted("zh.md"));
  // A budget of the block's length in characters is 4 bytes short.
  EXPECT_EQ(slice({"zh.md"}, block.size() - 4).content, omitted("zh.md"));
}

TEST_F(ChapterSlice, SlicedFileWithoutSymbolsGivesItsHead) {
  std::string plain;
  for (int i = 1; i <= 3600; ++i) plain += "plain text\n";
  dir_.write("notes.txt", plain);
  ChapterSourceSlice s = slice({"notes.txt"});
  EXPECT_TRUE(s.content.starts_with("### File: notes.txt (head 1-80)\n```\nL1: plain text\n"));
  EXPECT_TRUE(s.content.ends_with("L80: plain text\n```"));
  EXPECT_EQ(s.content.find("符号骨架"), std::string::npos);
}

TEST_F(ChapterSlice, BinaryAndOversizedFilesAreLeftOutAndSaidSo) {
  // Bytes of no text named like source, and a file past what the host opens
  // (sparse: it takes no room on disk).
  std::string noise;
  uint32_t x = 7;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    // The unsigned arithmetic wraps, so every run gets the same bytes.
    noise += static_cast<char>(x >> 24);
  }
  dir_.write("src/binary.c", noise);
  fs::path giant = dir_.write("src/min.js", "");
  // One byte past the limit, the smallest size that must be refused.
  fs::resize_file(giant, kMaxOpenFileBytes + 1);

  ChapterSourceSlice s = slice({"src/binary.c", "src/min.js", "small.rs"});
  EXPECT_EQ(s.content,
            "### File: src/binary.c\n> 已省略：二进制文件，不是源码文本，本章不能引用其内容\n\n"
            "### File: src/min.js\n> 已省略：文件大于 16 MB，未读取，本章不能引用其内容\n\n" +
                slice({"small.rs"}).content);
  EXPECT_EQ(s.coverageNote, kWholeNote +
                                "\n以下文件未提供内容：src/binary.c（二进制文件，不是源码文本）, "
                                "src/min.js（文件大于 16 MB，未读取）");
  // Binary and oversized files get no line count and no symbol entry, unlike files omitted for
  // budget.
  ASSERT_EQ(s.fileLineCounts.size(), 1u);
  EXPECT_EQ(s.fileLineCounts[0].path, "small.rs");
  EXPECT_EQ(s.symbols.size(), 1u);
}

}  // namespace
}  // namespace qv
