#include <gtest/gtest.h>

#include "common/hash.h"
#include "common/text.h"
#include "common/time_util.h"

namespace qv {
namespace {

TEST(Rfc3339, FractionWidths) {
  using std::chrono::nanoseconds;
  const int64_t base = 1'700'000'000LL * 1'000'000'000LL;  // 2023-11-14T22:13:20Z
  struct Case {
    int64_t extra_ns;
    const char* expected;
  } cases[] = {
      {0, "2023-11-14T22:13:20+00:00"},
      {500'000'000, "2023-11-14T22:13:20.500+00:00"},
      {1'000, "2023-11-14T22:13:20.000001+00:00"},
      {123'456'700, "2023-11-14T22:13:20.123456700+00:00"},
      {1, "2023-11-14T22:13:20.000000001+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_rfc3339(SystemTime(nanoseconds(base + c.extra_ns))), c.expected);
  }
  EXPECT_EQ(to_rfc3339(SystemTime(nanoseconds(0))), "1970-01-01T00:00:00+00:00");
  std::string now = now_rfc3339();
  EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
}

TEST(Sha256Hex, KnownDigestsAndSpellings) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(sha256_hex("/home/a/proj"), sha256_hex("/home/a/proj/"));
  EXPECT_NE(sha256_hex("/home/a/Proj"), sha256_hex("/home/a/proj"));
  Sha256 h;
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
}

TEST(Text, Utf8ValidationTrimAndLossy) {
  EXPECT_TRUE(is_valid_utf8("plain 中文 🙂"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 \t x y \xC2\xA0\n"), "x y");
  EXPECT_EQ(trim_unicode("\xEF\xBB\xBF x"), "\xEF\xBB\xBF x");  // U+FEFF is not white space
  EXPECT_EQ(trim_unicode(" \xE2\x80\x82 "), "");
  EXPECT_NO_THROW(trim_unicode("\xE0\x89"));  // cut-off sequence at the end
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated sequence is one replacement, not one per byte.
  EXPECT_EQ(utf8_lossy("\xE4\xB8" "x"), "\xEF\xBF\xBD" "x");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x99"), "\xEF\xBF\xBD");
}

TEST(Text, UnicodeLowerUsesTheFullMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Parse_ARGS", "parse_args"},
      {"ΟΔΟΣ", "οδος"},                  // a final capital sigma takes the final form
      {"ΣΑΣ ΣΑΣ", "σας σας"},            // at the end of each word, not only of the text
      {"İstanbul", "i\xCC\x87stanbul"},  // one character becomes two
      {"ÀÉÎ Straße Ω", "àéî straße ω"},
      {"中文 HashMap", "中文 hashmap"},
      {"A\xFF", "a\xEF\xBF\xBD"},  // invalid bytes become U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
  EXPECT_EQ(unicode_trim_lower("\xE3\x80\x80 MaP\n"), "map");
}

// A size past a bound of whole units never reads as the bound, nor as a whole
// unit past it.
TEST(Text, SizesBesideABoundCompareTruly) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  const std::pair<uint64_t, const char*> megabytes[] = {
      {16 * MiB, "16"},
      {16 * MiB + 1, "16.1"},
      {64 * MiB + 1, "64.1"},
      {16 * MiB + MiB / 10 + 1, "16.2"},
      {0, "0"},
      {1, "0.1"},
      {8192 * MiB, "8192"},
      {UINT64_MAX, "17592186044416"},
  };
  for (const auto& [bytes, text] : megabytes) EXPECT_EQ(size_in_units(bytes, 20), text) << bytes;
  EXPECT_EQ(size_in_units(1024 * 1024 + 1, 10), "1024.1");
}

}  // namespace
}  // namespace qv
