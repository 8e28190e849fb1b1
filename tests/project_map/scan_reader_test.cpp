// Reading back a scan handed over by the user interface: both shapes, the
// defaults of the trailing optional fields and the refusal texts.
#include "services/project_map/scan_reader.h"

#include <gtest/gtest.h>

#include "lib/command.h"

namespace qv {
namespace {

// Two fields are extremes on purpose. totalLines is 2^64 - 1, the largest u64, which a detour
// through a signed integer or a double would lose. languages holds one entry in array shape and
// one in object shape. sourceFilesTotal, sourceFilesTruncated and scanWarning are left out so
// their defaults show, and addedLater is an unknown key the reader must skip.
const char* kScanObject = R"({
  "projectName": "p", "sourcePath": "/src/p", "sourceHash": "h", "fileCount": 2,
  "totalLines": 18446744073709551615,
  "languages": [["Rust", 3, 120], {"language": "C", "fileCount": 1, "lineCount": 7}],
  "techStack": ["Rust"], "coreModules": ["src"], "entryFiles": ["src/main.rs"],
  "sourceFiles": ["src/main.rs", "README.md"], "directoryTree": "src/", "dependencySummary": "",
  "coreFileSummaries": [{"path": "src/main.rs", "lineCount": 9, "preview": "fn main"}],
  "scannedAt": "2026-01-01T00:00:00Z", "addedLater": {"x": [1]}
})";

// Gives the reason of the RecordError, or an empty string when the value was read. A case that is
// wrongly accepted therefore fails as a text mismatch instead of passing unnoticed.
std::string refusal(const Json& value) {
  try {
    read_scan_result(value);
  } catch (const RecordError& e) {
    return e.reason;
  }
  return "";
}

Json with(const std::string& key, Json value) {
  Json scan = Json::parse(kScanObject);
  // A discarded value means "remove this key". Null can't play that part, because null is itself
  // an input under test.
  if (value.is_discarded()) {
    scan.erase(key);
  } else {
    scan[key] = std::move(value);
  }
  return scan;
}

// The object in array shape, cut to `count` elements (or padded with nulls).
Json as_array(size_t count) {
  const Json object = Json::parse(kScanObject);
  Json array = Json::array();
  // The order of these keys is the positional order of the array shape, so a change to it moves
  // every later element. The object is const, and looking up a key it lacks is undefined, so each
  // name here must also stand in kScanObject.
  for (const char* key : {"projectName", "sourcePath", "sourceHash", "fileCount", "totalLines",
                          "languages", "techStack", "coreModules", "entryFiles", "sourceFiles",
                          "directoryTree", "dependencySummary", "coreFileSummaries", "scannedAt"}) {
    array.push_back(object[key]);
  }
  // These fill positions 15 to 17: the source file total, the truncated flag and the warning. A
  // count of 18 adds a null after them.
  array.push_back(5u);
  array.push_back(true);
  array.push_back("warn");
  while (array.size() > count) array.erase(array.size() - 1);
  while (array.size() < count) array.push_back(nullptr);
  return array;
}

TEST(ScanReader, ObjectShapeWithDefaults) {
  ProjectScanResult scan = read_scan_result(Json::parse(kScanObject));
  EXPECT_EQ(scan.source_path, "/src/p");
  EXPECT_EQ(scan.total_lines, 18446744073709551615ull);
  ASSERT_EQ(scan.languages.size(), 2u);
  EXPECT_EQ(scan.languages[0].language, "Rust");
  EXPECT_EQ(scan.languages[0].file_count, 3u);
  EXPECT_EQ(scan.languages[0].line_count, 120u);
  EXPECT_EQ(scan.languages[1].line_count, 7u);
  EXPECT_EQ(scan.core_file_summaries[0].preview, "fn main");
  EXPECT_EQ(scan.source_files_total, 0u);
  EXPECT_FALSE(scan.source_files_truncated);
  EXPECT_FALSE(scan.scan_warning);
  // An explicit null warning reads the same as a missing one. sourceFilesTotal differs: it may be
  // missing, but null is refused below.
  EXPECT_FALSE(read_scan_result(with("scanWarning", nullptr)).scan_warning);
  EXPECT_EQ(read_scan_result(with("scanWarning", "w")).scan_warning, "w");
}

TEST(ScanReader, ArrayShapeOfFourteenToSeventeen) {
  for (size_t n : {14u, 15u, 16u}) {
    ProjectScanResult scan = read_scan_result(as_array(n));
    EXPECT_EQ(scan.scanned_at, "2026-01-01T00:00:00Z");
    // With 14 elements the three trailing fields keep their defaults, with 15 the total becomes 5,
    // and with 16 the flag is also true.
    EXPECT_EQ(scan.source_files_total, n > 14 ? 5u : 0u);
    EXPECT_EQ(scan.source_files_truncated, n > 15);
    EXPECT_FALSE(scan.scan_warning);
  }
  EXPECT_EQ(read_scan_result(as_array(17)).scan_warning, "warn");
}

TEST(ScanReader, RefusalTexts) {
  Json discard = Json(Json::value_t::discarded);
  // Two required fields are gone, and the refusal must name sourcePath, the earlier one in field
  // order.
  Json both_missing = with("sourcePath", discard);
  both_missing.erase("scannedAt");
  struct Case {
    Json value;
    const char* reason;
  };
  // 4294967296 is 2^32, one past the largest u32, and 12.0 is refused although it is whole,
  // because it was given as floating point. An array that is too short is refused with the
  // struct's name and its full length, one that is too long with "fewer elements", for the scan
  // itself as for the nested records.
  const Case cases[] = {
      {nullptr, "invalid type: null, expected struct ProjectScanResult"},
      {"scan", "invalid type: string, expected struct ProjectScanResult"},
      {both_missing, "missing field `sourcePath`"},
      {with("fileCount", 4294967296ull), "invalid value: integer `4294967296`, expected u32"},
      {with("fileCount", -1), "invalid value: integer `-1`, expected u32"},
      {with("totalLines", 12.0), "invalid type: floating point `12.0`, expected u64"},
      {with("sourceFilesTotal", nullptr), "invalid type: null, expected u32"},
      {with("sourceFilesTruncated", "yes"), "invalid type: string, expected a boolean"},
      {with("directoryTree", Json::array({"src/"})), "invalid type: sequence, expected a string"},
      {with("dependencySummary", Json::array()), "invalid type: sequence, expected a string"},
      {with("techStack", "Rust"), "invalid type: string, expected a sequence"},
      {with("entryFiles", Json::array({1})), "invalid type: integer `1`, expected a string"},
      {with("languages", Json::parse(R"([{"language":"C","fileCount":1}])")),
       "missing field `lineCount`"},
      {with("languages", Json::parse(R"([["C",1]])")),
       "invalid length 2, expected struct LanguageStat with 3 elements"},
      {with("coreFileSummaries", Json::parse(R"([["a",1,"p",2]])")),
       "invalid length 4, expected fewer elements in array"},
      {with("coreFileSummaries", Json::parse(R"([5])")),
       "invalid type: integer `5`, expected struct FileSummary"},
      {as_array(13), "invalid length 13, expected struct ProjectScanResult with 17 elements"},
      {as_array(18), "invalid length 18, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.value), c.reason) << c.value.dump();
}

}  // namespace
}  // namespace qv
