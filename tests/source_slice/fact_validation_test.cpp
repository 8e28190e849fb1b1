/*
 * Runs chapter text through the whole fact check against real files in a temporary project. Each
 * marker is parsed, its file is looked up, its range is fitted to the file, and it lands in the
 * valid or the invalid list. A valid entry carries the resolved path and the fitted range next to
 * its raw text, while an invalid one keeps the marker as parsed plus a reason. The helpers flatten
 * both lists to strings, so that one comparison covers content, order and duplicates.
 */
#include "services/source_slice/fact_validation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// "path start-end raw" for valid markers, "raw: reason" for invalid ones.
std::vector<std::string> valid_of(const FactValidation& v) {
  std::vector<std::string> out;
  for (const auto& m : v.valid) {
    out.push_back(m.path + " " + std::to_string(m.startLine) + "-" + std::to_string(m.endLine) +
                  " " + m.raw);
  }
  return out;
}
std::vector<std::string> invalid_of(const FactValidation& v) {
  std::vector<std::string> out;
  for (const auto& i : v.invalid) out.push_back(i.marker.raw + ": " + i.reason);
  return out;
}

// Googletest builds a new fixture for each test, so every test starts with fresh folders. The
// second folder stands for the world outside the project.
class FactValidationTest : public ::testing::Test {
 protected:
  FactValidationTest() {
    std::string plain;
    for (int i = 1; i <= 120; ++i) plain += "text\n";
    dir_.write("docs/plain.txt", plain);
    std::string code;
    for (int i = 1; i <= 120; ++i) code += (i == 12 ? "fn run() {\n" : i == 40 ? "}\n" : "  x;\n");
    dir_.write("src/main.rs", code);
    dir_.write("empty.rs", "");
    // The same file name in two folders makes a bare "util.rs" ambiguous.
    dir_.write("a/util.rs", "x\n");
    dir_.write("b/util.rs", "x\n");
    // The link itself lies in the project but its target does not, so a check of the path text
    // alone would let it through.
    fs::create_symlink(outside_.write("secret.rs", "x\n"), dir_ / "leak.rs");
  }
  FactValidation check(const std::string& chapter) {
    return validate_chapter_facts(dir_.path().string(), chapter);
  }

  test::TempDir dir_;
  test::TempDir outside_;
};

TEST_F(FactValidationTest, RangesAgainstAFileOf120Lines) {
  // B ends 11 lines past the file, one more than is pulled back, so it stays at 131 and fails. D
  // becomes 1-0, an empty range, and fails too. E and F are equal once parsed and both are
  // reported.
  FactValidation v = check(
      "A [FACT:docs/plain.txt:115-125] B [FACT:docs/plain.txt:115-131] C [FACT:docs/plain.txt:0-3] "
      "D [FACT:docs/plain.txt:0] E [fact:docs/plain.txt:5-5] F [FACT:docs/plain.txt:5-5]");
  EXPECT_EQ(valid_of(v),
            (std::vector<std::string>{"docs/plain.txt 115-120 [FACT:docs/plain.txt:115-125]",
                                      "docs/plain.txt 1-3 [FACT:docs/plain.txt:0-3]",
                                      "docs/plain.txt 5-5 [FACT:docs/plain.txt:5-5]",
                                      "docs/plain.txt 5-5 [FACT:docs/plain.txt:5-5]"}));
  EXPECT_EQ(invalid_of(v),
            (std::vector<std::string>{"[FACT:docs/plain.txt:115-131]: 行号超出范围 (文件共 120 行)",
                                      "[FACT:docs/plain.txt:0]: 行号超出范围 (文件共 120 行)"}));
  // The issue keeps the marker as parsed, not the adjusted range.
  EXPECT_EQ(v.invalid[1].marker.startLine, 0u);
  EXPECT_EQ(v.invalid[1].marker.endLine, 0u);
}

TEST_F(FactValidationTest, SnapsToSymbolsAndResolvesByName) {
  FactValidation v = check("[FACT:src/main.rs:10-45] [FACT:main.rs:13-41] [FACT:main.rs:200-210]");
  EXPECT_EQ(valid_of(v), (std::vector<std::string>{"src/main.rs 12-40 [FACT:src/main.rs:10-45]",
                                                   "src/main.rs 12-40 [FACT:main.rs:13-41]"}));
  ASSERT_EQ(v.invalid.size(), 1u);
  // The file was found, as the line count in the reason shows, but the issue still has the path as
  // written and not "src/main.rs".
  EXPECT_EQ(v.invalid[0].marker.path, "main.rs");
  EXPECT_EQ(v.invalid[0].reason, "行号超出范围 (文件共 120 行)");
}

TEST_F(FactValidationTest, MissingAmbiguousEscapingAndEmptyFiles) {
  // The file at the end of this path exists, so only its place outside the project can make it
  // invalid. The path works because both temporary folders share a parent.
  const std::string escape = "../" + outside_.path().filename().string() + "/secret.rs";
  FactValidation v = check("[FACT:nope.rs:1] [FACT:util.rs:1] [FACT:" + escape +
                           ":1] [FACT:leak.rs:1] [FACT:" + (outside_ / "secret.rs").string() +
                           ":1] [FACT:empty.rs:0-1] [FACT:a/util.rs:1]");
  EXPECT_EQ(valid_of(v), (std::vector<std::string>{"a/util.rs 1-1 [FACT:a/util.rs:1]"}));
  // An ambiguous name and a path that leaves the project get the same reason as a missing file.
  // For the empty file 0-1 becomes 1-1, which still lies past its 0 lines.
  EXPECT_EQ(invalid_of(v),
            (std::vector<std::string>{
                "[FACT:nope.rs:1]: 文件不存在", "[FACT:util.rs:1]: 文件不存在",
                "[FACT:" + escape + ":1]: 文件不存在", "[FACT:leak.rs:1]: 文件不存在",
                "[FACT:" + (outside_ / "secret.rs").string() + ":1]: 文件不存在",
                "[FACT:empty.rs:0-1]: 行号超出范围 (文件共 0 行)"}));
}

TEST_F(FactValidationTest, NoMarkersAndNoFolder) {
  FactValidation none = check("plain text [FACT:unterminated");
  EXPECT_TRUE(none.valid.empty() && none.invalid.empty());
  EXPECT_EQ(to_json(none).dump(), R"({"valid":[],"invalid":[]})");

  // A project folder that does not exist throws nothing; its markers are reported as missing
  // files.
  FactValidation v = validate_chapter_facts((dir_ / "nowhere").string(), "[FACT:src/main.rs:1]");
  EXPECT_EQ(invalid_of(v), std::vector<std::string>{"[FACT:src/main.rs:1]: 文件不存在"});
  EXPECT_EQ(
      to_json(v).dump(-1, ' ', false),
      R"({"valid":[],"invalid":[{"marker":{"path":"src/main.rs","startLine":1,"endLine":1,"raw":"[FACT:src/main.rs:1]"},)"
      R"("reason":"文件不存在"}]})");
}

}  // namespace
}  // namespace qv
