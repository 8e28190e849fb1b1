/*
 * Checks how a long source file is cut down to an excerpt: its first 80 lines, a list of its
 * symbols, then windows of 40 lines around the best-ranked symbols. Symbols are scored, the top 35
 * are kept, and their windows are merged where they nearly touch and printed in line order. Most
 * tests look only at the block headers; when there are symbols, the head and the list take indexes
 * 0 and 1, so windows start at h[2].
 */
#include "services/source_slice/file_slice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The text of each line carries its own 1-based number, so an off-by-one in the "L" labels shows
// up as a mismatch.
std::vector<std::string> numbered_lines(size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// The headers of the blocks of a slice, in order.
std::vector<std::string> headers(const std::string& slice) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = slice.find("### File: ", pos)) != std::string::npos) {
    size_t end = slice.find('\n', pos);
    out.push_back(slice.substr(pos, end - pos));
    // The search goes on from the end of the header. Without a newline this is npos, substr takes
    // the rest of the text, and the next find ends the loop.
    pos = end;
  }
  return out;
}

SourceSymbol fn(const std::string& name, uint32_t start, uint32_t end) {
  return {name, "function", start, end};
}

TEST(NumberSourceLines, Form) {
  EXPECT_EQ(number_source_lines({}, 1), "");
  // Numbers are not padded, an empty line keeps the space after its colon, and no newline follows
  // the last line.
  EXPECT_EQ(number_source_lines({"a", "", "  c"}, 9), "L9: a\nL10: \nL11:   c");
}

// A score is a base for the kind plus the number of lines, capped at 100: the struct gives 1000 +
// 1, the 500-line type 1000 + 100, the function 500 + 100. A reversed span such as 9-3 counts as
// one line, hence 100 + 1.
TEST(SymbolSliceScore, KindsAndSpans) {
  EXPECT_EQ(symbol_slice_score({"S", "struct", 5, 5}), 1001u);
  EXPECT_EQ(symbol_slice_score({"T", "type", 1, 500}), 1100u);
  EXPECT_EQ(symbol_slice_score(fn("f", 1, 100)), 600u);
  EXPECT_EQ(symbol_slice_score({"C", "const", 9, 3}), 101u);
}

TEST(BuildFileSlice, NoSymbolsGivesTheHeadAlone) {
  auto lines = numbered_lines(2600);
  std::string slice = build_file_slice("src/big.c", lines, {});
  // Without symbols there is no symbol list either, not even an empty one.
  EXPECT_EQ(slice, "### File: src/big.c (head 1-80)\n```\n" +
                       number_source_lines(
                           std::vector<std::string>(lines.begin(), lines.begin() + 80), 1) +
                       "\n```");
}

TEST(BuildFileSlice, SkeletonListsFiftySymbols) {
  auto lines = numbered_lines(2600);
  // One count on each side of the limit: 50 symbols are all listed, 51 leave one over.
  for (size_t count : {50u, 51u}) {
    std::vector<SourceSymbol> symbols;
    for (uint32_t i = 0; i < count; ++i)
      symbols.push_back({"k" + std::to_string(i), "const", 100 + i, 100 + i});
    std::string slice = build_file_slice("a.rs", lines, symbols);
    std::string header =
        "### File: a.rs :: 符号骨架概览 (共 " + std::to_string(count) + " 个符号)\n```\n";
    size_t at = slice.find(header);
    ASSERT_NE(at, std::string::npos) << count;
    // Takes what lies between the opening fence, which is part of the header string, and the
    // closing one.
    std::string body = slice.substr(at + header.size(),
                                    slice.find("\n```", at + header.size()) - at - header.size());
    EXPECT_TRUE(body.starts_with("- const k0 (L100-L100)\n- const k1 (L101-L101)")) << body;
    EXPECT_TRUE(body.find("- const k49 (L149-L149)") != std::string::npos);
    EXPECT_EQ(body.find("k50"), std::string::npos);
    // The closing line, which says that 1 more symbol is not listed, must be there for 51 symbols
    // and absent for 50.
    EXPECT_EQ(body.ends_with("\n- ... 另有 1 个符号未列出"), count == 51) << body;
  }
}

TEST(BuildFileSlice, WindowsAtTheEdgesOfTheFile) {
  auto lines = numbered_lines(2600);
  std::string slice =
      build_file_slice("a.rs", lines, {fn("early", 30, 35), fn("late", 2570, 2580)});
  auto h = headers(slice);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[2], "### File: a.rs :: [function early] (L1-L75)");
  EXPECT_EQ(h[3], "### File: a.rs :: [function late] (L2530-L2600)");
  EXPECT_NE(slice.find("L2530: line 2530\n"), std::string::npos);
  EXPECT_TRUE(slice.ends_with("L2600: line 2600\n```"));
}

TEST(BuildFileSlice, MergesWindowsTenLinesApartButNotEleven) {
  auto lines = numbered_lines(2600);
  // The first window ends at line 540; the second starts 10 or 11 lines later.
  std::string joined = build_file_slice("a.rs", lines, {fn("a", 500, 500), fn("b", 591, 591)});
  auto h = headers(joined);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2], "### File: a.rs :: [function a, function b] (L460-L631)");
  EXPECT_NE(joined.find("L545: line 545"), std::string::npos);

  std::string apart = build_file_slice("a.rs", lines, {fn("a", 500, 500), fn("b", 592, 592)});
  // Now b opens at 552 and eleven lines lie between, so the blocks stay apart.
  h = headers(apart);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[2], "### File: a.rs :: [function a] (L460-L540)");
  EXPECT_EQ(h[3], "### File: a.rs :: [function b] (L552-L632)");
}

TEST(BuildFileSlice, RanksTypesFirstThenFileOrderAndSortsWindowsByLine) {
  auto lines = numbered_lines(4600);
  std::vector<SourceSymbol> symbols;
  // 40 one-line constants, 100 lines apart, so that no two windows merge.
  for (uint32_t i = 0; i < 40; ++i) {
    symbols.push_back({"c" + std::to_string(i), "const", 100 + 100 * i, 100 + 100 * i});
  }
  auto h = headers(build_file_slice("a.rs", lines, symbols));
  // All 40 constants score 101, so file order decides and c0 to c34 fill the 35 places.
  ASSERT_EQ(h.size(), 2u + 35u);
  EXPECT_EQ(h[2], "### File: a.rs :: [const c0] (L60-L140)");
  EXPECT_EQ(h.back(), "### File: a.rs :: [const c34] (L3460-L3540)");

  // A long function and a one-line struct, last in the file, rank first: they
  // take two places, 33 constants remain, and the blocks still come in line
  // order, the two overlapping windows merged into one.
  symbols.push_back(fn("long", 4300, 4399));
  symbols.push_back({"Tiny", "struct", 4410, 4410});
  h = headers(build_file_slice("a.rs", lines, symbols));
  // The struct scores 1001 and the function 600, both above the 101 of a constant. Their windows,
  // 4260-4439 and 4370-4450, overlap and so make one block out of two places.
  ASSERT_EQ(h.size(), 2u + 33u + 1u);
  EXPECT_EQ(h[2], "### File: a.rs :: [const c0] (L60-L140)");
  EXPECT_EQ(h[h.size() - 2], "### File: a.rs :: [const c32] (L3260-L3340)");
  EXPECT_EQ(h.back(), "### File: a.rs :: [function long, struct Tiny] (L4260-L4450)");
}

TEST(BuildFileSlice, SameLabelListedOnce) {
  auto lines = numbered_lines(2600);
  // The windows 460-540 and 480-560 overlap, and both symbols have the label "function go".
  std::string slice = build_file_slice("a.rs", lines, {fn("go", 500, 500), fn("go", 520, 520)});
  auto h = headers(slice);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2], "### File: a.rs :: [function go] (L460-L560)");
}

}  // namespace
}  // namespace qv
