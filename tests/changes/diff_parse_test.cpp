// Reading "git diff --raw -p -z" output, and the cuts of long texts.
#include <gtest/gtest.h>

#include "services/change_radar/diff_parse.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

TEST(DiffParse, RecordsNameTheFilesAndHunksKeepTheirRanges) {
  // The s suffix keeps the NUL bytes; a plain literal would end at the first. The R087 record
  // carries two paths, old then new. The second NUL after gone.rs ends the list before the patch.
  std::string raw =
      ":100644 100644 aaa bbb M\0a b/c d.rs\0"s
      ":100644 100644 aaa bbb R087\0old.rs\0new b/x.rs\0"s
      ":100644 000000 aaa 000 D\0gone.rs\0\0"s;
  std::string patch =
      "diff --git a/a b/c d.rs b/a b/c d.rs\n"
      "--- a/a b/c d.rs\t\n+++ b/a b/c d.rs\t\n"
      "@@ -1,3 +1,4 @@ fn first()\n a\n+b\n c\n d\n"
      "@@ -10 +11,0 @@\n-x\n"
      "diff --git a/old.rs b/new b/x.rs\nsimilarity index 87%\n"
      "@@ -5,2 +5,2 @@ struct S @@ tail\n-p\n+q\r\n r\n"
      "diff --git a/gone.rs b/gone.rs\ndeleted file mode 100644\n"
      "@@ -1,2 +0,0 @@ fn gone()\n-a\n-b\n";
  ParsedDiff d = parse_git_diff(raw + patch);
  EXPECT_EQ(d.files, (Strings{"a b/c d.rs", "new b/x.rs", "gone.rs"}));
  EXPECT_EQ(d.patch, patch);
  ASSERT_EQ(d.hunks.size(), 3u);  // the deleted file's hunk has no new side
  EXPECT_EQ(d.hunks[0].file, "a b/c d.rs");
  EXPECT_EQ(std::make_pair(d.hunks[0].first_line, d.hunks[0].last_line), std::make_pair(1u, 4u));
  EXPECT_EQ(d.hunks[0].text, "@@ -1,3 +1,4 @@ fn first()\n a\n+b\n c\n d\n");
  EXPECT_EQ(std::make_pair(d.hunks[1].first_line, d.hunks[1].last_line), std::make_pair(11u, 11u));
  EXPECT_EQ(d.hunks[2].file, "new b/x.rs");
  // The carriage return after +q is gone here, though d.patch keeps it.
  EXPECT_EQ(d.hunks[2].text, "@@ -5,2 +5,2 @@ struct S @@ tail\n-p\n+q\n r\n");
  // Four headers give three contexts, as the second has no text after its closing @@.
  ASSERT_EQ(d.contexts.size(), 3u);
  EXPECT_EQ(d.contexts[1].context, "struct S");
  EXPECT_EQ(d.contexts[1].range, "-5,2 +5,2");
  EXPECT_EQ(d.contexts[2].file, "gone.rs");
}

TEST(DiffParse, HunkTextStopsNearTwoThousandBytes) {
  std::string patch = "diff --git a/f b/f\n@@ -1,400 +1,400 @@\n";
  for (int i = 0; i < 400; ++i) patch += "+" + std::string(9, 'x') + "\n";
  ParsedDiff d = parse_git_diff(":1 1 a b M\0f\0\0"s + patch);
  ASSERT_EQ(d.hunks.size(), 1u);
  // Lines that start below the limit are kept whole.
  EXPECT_GE(d.hunks[0].text.size(), 2000u);
  EXPECT_LT(d.hunks[0].text.size(), 2011u);
  EXPECT_EQ(d.hunks[0].text.back(), '\n');
}

TEST(DiffParse, CutsKeepWholeCharacters) {
  std::string exact(8000, 'a');
  EXPECT_EQ(cut_utf8(exact, 8000).size(), 8000u);
  std::string wide = std::string(7999, 'a') + "漢";  // 3 bytes across the limit
  // Of 8002 bytes, a cut at 8000 would keep one byte of the last character, so it goes whole.
  EXPECT_EQ(cut_utf8(wide, 8000), std::string(7999, 'a'));
  EXPECT_EQ(parse_git_diff("").files.size(), 0u);
}

}  // namespace
}  // namespace qv
