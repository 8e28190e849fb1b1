/*
 * Checks how `[FACT:path:lines]` markers are picked out of free text, how one is printed, and how
 * a line range is fitted to a file and its symbols. Parsing and fitting are separate steps: the
 * parser hands on a range such as 0-3 with its zero, and the snapping function turns it into 1-3
 * once the length of the file is known. The larger tests loop over tables and stream the row's
 * input into each failure message, so a broken row can be told from its neighbours.
 */
#include "services/source_slice/fact_markers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

struct MarkerRow {
  std::string written;
  // nullopt: the marker is skipped.
  std::optional<FactMarker> parsed;
};

TEST(ParseFactMarkers, AcceptedAndRejectedForms) {
  // The last ':' or '#' splits the path from the lines, so in "a.rs:10-20, b.rs:5" all but the
  // final 5 belongs to the path. The path gets forward slashes and loses each leading "./", and a
  // reversed range such as 20-10 is put in order. The fourth field keeps the text as written
  // except for the prefix, which becomes upper case. Line numbers must fit 32 bits: 4294967295
  // parses, one more is skipped.
  const std::vector<MarkerRow> rows{
      {"[FACT:src/main.rs:10-20]", FactMarker{"src/main.rs", 10, 20, "[FACT:src/main.rs:10-20]"}},
      {"[fact: src/main.rs#L10-L20]",
       FactMarker{"src/main.rs", 10, 20, "[FACT: src/main.rs#L10-L20]"}},
      {"[FaCt:src\\main.rs:L20-10]",
       FactMarker{"src/main.rs", 10, 20, "[FACT:src\\main.rs:L20-10]"}},
      {"[FACT:./src/a.rs:7]", FactMarker{"src/a.rs", 7, 7, "[FACT:./src/a.rs:7]"}},
      {"[FACT:././a.rs:lL7]", FactMarker{"a.rs", 7, 7, "[FACT:././a.rs:lL7]"}},
      {"[FACT:C:/work/a.rs:5]", FactMarker{"C:/work/a.rs", 5, 5, "[FACT:C:/work/a.rs:5]"}},
      {"[FACT: a.rs : L3 - L4 ]", FactMarker{"a.rs", 3, 4, "[FACT: a.rs : L3 - L4 ]"}},
      {"[FACT:a.rs:+12]", FactMarker{"a.rs", 12, 12, "[FACT:a.rs:+12]"}},
      {"[FACT:a.rs:0-4294967295]", FactMarker{"a.rs", 0, 4294967295u, "[FACT:a.rs:0-4294967295]"}},
      {"[FACT:a.rs:10-20, b.rs:5]",
       FactMarker{"a.rs:10-20, b.rs", 5, 5, "[FACT:a.rs:10-20, b.rs:5]"}},
      {"[FACT:a#b.rs:3#9]", FactMarker{"a#b.rs:3", 9, 9, "[FACT:a#b.rs:3#9]"}},
      {"[FACT:a.rs]", std::nullopt},
      {"[FACT:a.rs:x]", std::nullopt},
      {"[FACT::5]", std::nullopt},
      {"[FACT:./:5]", std::nullopt},
      {"[FACT:a.rs:]", std::nullopt},
      {"[FACT:a.rs:+]", std::nullopt},
      {"[FACT:a.rs:++5]", std::nullopt},
      {"[FACT:a.rs:-5]", std::nullopt},
      {"[FACT:a.rs:5-]", std::nullopt},
      {"[FACT:a.rs:4294967296]", std::nullopt},
      {"[FACT:a.rs:1 2]", std::nullopt},
      {"[FACT:a.rs:１]", std::nullopt},
  };
  for (const auto& row : rows) {
    // Text on both sides proves that a marker is found in mid-sentence and that its surroundings
    // add no second one.
    auto got = parse_fact_markers("text " + row.written + " more");
    if (row.parsed) {
      // This has to stop the test on a mismatch, since got[0] on an empty vector is undefined.
      ASSERT_EQ(got.size(), 1u) << row.written;
      EXPECT_EQ(got[0], *row.parsed) << row.written;
    } else {
      EXPECT_TRUE(got.empty()) << row.written;
    }
  }
}

std::vector<std::string> raws(const std::vector<FactMarker>& markers) {
  std::vector<std::string> out;
  for (const auto& m : markers) out.push_back(m.raw);
  return out;
}

TEST(ParseFactMarkers, ScanningOrderAndTermination) {
  struct Row {
    const char* text;
    std::vector<std::string> raws;
  };
  // In the nested row the first prefix takes everything up to the first ']', so the inner prefix
  // is swallowed as body and the " x]" left over holds no marker.
  const std::vector<Row> rows{
      {"no markers at all", {}},
      // Every occurrence is reported, in text order, lower-case prefixes too.
      {"[FACT:a.rs:1] and [fact:a.rs:1] and [FACT:a.rs:1]",
       {"[FACT:a.rs:1]", "[FACT:a.rs:1]", "[FACT:a.rs:1]"}},
      // An unterminated marker ends the scan.
      {"[FACT:a.rs:1] then [FACT:b.rs:2 and [FACT:c.rs:3", {"[FACT:a.rs:1]"}},
      // The body runs to the first ']' wherever it is, across lines too.
      {"```\n[FACT:a.rs:\n1-2]\n```", {"[FACT:a.rs:\n1-2]"}},
      // A skipped marker resumes after its ']'.
      {"[FACT:bad] [FACT:b.rs:2]", {"[FACT:b.rs:2]"}},
      {"[FACT:[FACT:a.rs:3] x]", {"[FACT:[FACT:a.rs:3]"}},
      {"[FACT", {}},
      {"[FACT:", {}},
      {"[[fact:a.rs:9]]", {"[FACT:a.rs:9]"}},
  };
  for (const auto& row : rows) EXPECT_EQ(raws(parse_fact_markers(row.text)), row.raws) << row.text;
}

TEST(ParseFactMarkers, NestedPrefixKeepsItsPath) {
  auto got = parse_fact_markers("[FACT:[FACT:a.rs:3]");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "[FACT:a.rs");
}

TEST(FormatFactMarker, CanonicalForm) {
  EXPECT_EQ(format_fact_marker("src/a.rs", 3, 9), "[FACT:src/a.rs:3-9]");
}

TEST(SnapFactRange, Table) {
  const std::vector<SourceSymbol> one{{"run", "function", 12, 40}};
  // The two symbols overlap, so that one range can lie near both. For 13-41 each is off by 1 at
  // both ends and the first wins; 14-42 matches the second exactly and beats the first, which is
  // off by 2 at both ends.
  const std::vector<SourceSymbol> two{{"a", "function", 12, 40}, {"b", "class", 14, 42}};
  struct Row {
    uint32_t start, end, lines;
    const std::vector<SourceSymbol>* symbols;
    uint32_t want_start, want_end;
  };
  // The rows keep pointers to these lists, so an empty list needs a named object that outlives
  // them.
  const std::vector<SourceSymbol> none;
  // The last two rows guard against wrap-around: 4294967290 plus the allowance of 10 does not fit
  // 32 bits, yet an end 5 past the file must still be pulled back.
  const std::vector<Row> rows{
      {0, 3, 120, &none, 1, 3},          // line 0 becomes 1
      {0, 0, 120, &none, 1, 0},          // a lone line 0 becomes 1-0
      {115, 125, 120, &none, 115, 120},  // up to 10 past the end is pulled back
      {115, 130, 120, &none, 115, 120},
      {115, 131, 120, &none, 115, 131},  // further stays
      {1, 5, 0, &none, 1, 5},            // an empty file pulls nothing back
      {10, 45, 120, &one, 12, 40},       // near a symbol: its exact range
      {2, 40, 120, &one, 12, 40},        // both ends within 10
      {1, 40, 120, &one, 1, 40},         // start 11 away: not snapped
      {12, 51, 120, &one, 12, 51},       // end 11 away: not snapped
      {13, 41, 120, &two, 12, 40},       // a tie takes the first in list order
      {14, 42, 120, &two, 14, 42},
      {4294967295u, 4294967295u, 4294967295u, &none, 4294967295u, 4294967295u},
      {4294967290u, 4294967295u, 4294967290u, &none, 4294967290u, 4294967290u},
  };
  for (const auto& r : rows) {
    auto [s, e] = snap_fact_range(r.start, r.end, r.lines, *r.symbols);
    EXPECT_EQ(s, r.want_start) << r.start << "-" << r.end << " of " << r.lines;
    EXPECT_EQ(e, r.want_end) << r.start << "-" << r.end << " of " << r.lines;
  }
}

}  // namespace
}  // namespace qv
