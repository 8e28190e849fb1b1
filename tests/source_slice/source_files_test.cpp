/*
 * Checks reading a whole source file, reading a range of its lines and sorting a list of key files
 * into valid and invalid. The two readers are lenient: they tidy the path, and a bare file name is
 * searched for in the project. The key file check takes paths nearly as they stand. All three
 * refuse what lies outside the project, links included.
 */
#include "services/source_slice/source_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/app_error.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Only AppError is turned into text; any other exception fails the test. The fixed string for the
// case without an error makes a missing throw show up as a plain mismatch.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AppError& e) {
    return e.text();
  }
  return "(no error)";
}

class SourceFiles : public ::testing::Test {
 protected:
  SourceFiles() {
    std::string ten;
    // CR LF endings let the tests tell the whole content, which keeps them, from snippets, which
    // drop them.
    for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
    dir_.write("src/ten.rs", ten);
    dir_.write("src/main.rs", "fn main() {\n}\n");
    fs::create_symlink(outside_.write("secret.rs", "fn secret() {}\n"), dir_ / "src/leak.rs");
  }
  std::string root() const { return dir_.path().string(); }

  test::TempDir dir_;
  test::TempDir outside_;
};

TEST_F(SourceFiles, ReadsAWholeFileWithItsSymbols) {
  SourceFileView v = read_source_file(root(), " .\\src\\main.rs ");
  EXPECT_EQ(v.path, "src/main.rs");
  // The newline at the end of the file does not open a third line.
  EXPECT_EQ(v.totalLines, 2u);
  EXPECT_EQ(v.content, "fn main() {\n}\n");
  EXPECT_EQ(v.language, "rust");
  EXPECT_EQ(v.symbols, (std::vector<SourceSymbol>{{"main", "function", 1, 2}}));

  // Found by its name alone; CR LF kept in the whole content.
  SourceFileView ten = read_source_file(root(), "TEN.rs");
  // The case of the name differs as well, and the answer gives the path as it is on disk.
  EXPECT_EQ(ten.path, "src/ten.rs");
  EXPECT_EQ(ten.totalLines, 10u);
  EXPECT_TRUE(ten.content.starts_with("line 1\r\nline 2\r\n"));
}

TEST_F(SourceFiles, PathsThatLeaveTheProjectAreMissing) {
  const std::string escape = "../" + outside_.path().filename().string() + "/secret.rs";
  for (const std::string& path :
       {escape, (outside_ / "secret.rs").string(), std::string("src/leak.rs")}) {
    // The message repeats the path as given and does not reveal that the file exists.
    EXPECT_EQ(error_of([&] { read_source_file(root(), path); }), "File not found: " + path);
    EXPECT_EQ(error_of([&] { read_source_snippet(root(), path, 1, 1); }),
              "File not found: " + path);
  }
}

TEST_F(SourceFiles, SnippetRanges) {
  struct Row {
    uint32_t start, end;
    std::string content;
    uint32_t reply_end;
  };
  const std::vector<Row> rows{
      {2, 3, "line 2\nline 3", 3},
      {5, 3, "line 5", 3},                      // at least the start line
      {0, 2, "line 1\nline 2", 2},              // start 0 reads as 1, is answered as 0
      {9, 4000000000u, "line 9\nline 10", 10},  // the end is clamped to the file
      {10, 0, "line 10", 0},
  };
  for (const auto& r : rows) {
    SourceSnippet s = read_source_snippet(root(), "src/ten.rs", r.start, r.end);
    EXPECT_EQ(s.content, r.content) << r.start << "-" << r.end;
    EXPECT_EQ(s.startLine, r.start);
    EXPECT_EQ(s.endLine, r.reply_end);
    EXPECT_EQ(s.path, "src/ten.rs");
    EXPECT_EQ(s.language, "rust");
  }
  EXPECT_EQ(error_of([&] { read_source_snippet(root(), "src/ten.rs", 11, 12); }),
            "Invalid start line: 11");
  EXPECT_EQ(
      to_json(read_source_snippet(root(), "src/main.rs", 1, 1)).dump(),
      R"({"path":"src/main.rs","startLine":1,"endLine":1,"content":"fn main() {","language":"rust"})");
}

TEST_F(SourceFiles, KeyFileValidation) {
  KeyFileValidation v =
      validate_key_files(root(), {"src\\main.rs", "src/main.rs", "src", "missing.rs", "missing.rs",
                                  "main.rs", "./src/main.rs", "src/../src/main.rs", "src/leak.rs",
                                  (dir_ / "src/main.rs").string()});
  // Duplicates are dropped by their text once backslashes are turned, so "src\main.rs" merges with
  // the second entry while "./src/main.rs" stays beside it.
  EXPECT_EQ(v.valid, (std::vector<std::string>{"src/main.rs", "./src/main.rs"}));
  // A folder, a bare name, a path with ".." and an absolute path are all invalid, even where they
  // lead to a file in the project. The repeated missing file is listed once.
  EXPECT_EQ(v.invalid,
            (std::vector<std::string>{"src", "missing.rs", "main.rs", "src/../src/main.rs",
                                      "src/leak.rs", (dir_ / "src/main.rs").string()}));

  KeyFileValidation none = validate_key_files(root(), {});
  EXPECT_TRUE(none.valid.empty() && none.invalid.empty());
  const std::string file = (dir_ / "src/main.rs").string();
  // The root is checked even when there are no files to look at.
  EXPECT_EQ(error_of([&] { validate_key_files(file, {}); }), "Not a directory: " + file);
}

}  // namespace
}  // namespace qv
