/*
 * Checks the JSON readers and writers against temporary files and texts in memory. The
 * file-reading tests write raw bytes, read them back and compare the parsed value or the error
 * text. The writing tests go the other way and compare the bytes on disk or the returned string
 * with an expected form. The last ones parse text directly and follow number kinds, the place of a
 * fault and the notes kept about repeated keys.
 */
#include <gtest/gtest.h>

#include "common/app_error.h"
#include "common/json.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

// Uses the fixed name f.json, so a caller can work out the expected path once for several inputs.
std::string read_error(const TempDir& dir, const std::string& bytes) {
  auto p = dir.write("f.json", bytes);
  try {
    read_json_file(p);
  } catch (const AppError& e) {
    return e.text();
  }
  return "(no error)";
}

TEST(ReadJsonFile, ReadsTrimmedValuesAndStripsOneMark) {
  TempDir dir;
  struct Case {
    std::string bytes;
    Json expected;
  } cases[] = {
      {"\n\n  {}  \n", Json::object()},
      {"\xEF\xBB\xBF{\"a\":1}", Json{{"a", 1}}},
      {"\xE3\x80\x80[1,2]\xE3\x80\x80", Json::array({1, 2})},  // ideographic spaces
      {"{\"k\":1,\"k\":2}", Json{{"k", 2}}},                   // a later member replaces
      {"\"x\"", Json("x")},
  };
  for (const auto& c : cases) {
    auto p = dir.write("ok.json", c.bytes);
    EXPECT_EQ(read_json_file(p), c.expected) << c.bytes;
  }
}

TEST(ReadJsonFile, ErrorTexts) {
  TempDir dir;
  std::string path = (dir / "f.json").string();
  EXPECT_EQ(read_error(dir, "\xEF\xBB\xBF  \n\t"), "File is empty: " + path);
  EXPECT_EQ(read_error(dir, ""), "File is empty: " + path);
  // UTF-16 with its mark is not UTF-8.
  EXPECT_EQ(read_error(dir, std::string("\xFF\xFE{\0}\0", 6)),
            "IO error: stream did not contain valid UTF-8");

  std::string two_marks = read_error(dir, "\xEF\xBB\xBF\xEF\xBB\xBF{}");
  EXPECT_EQ(two_marks.rfind("Failed to parse JSON file " + path + ": ", 0), 0u) << two_marks;
  EXPECT_NE(two_marks.find(" at line 1 column 1 (line 1 col 1)"), std::string::npos) << two_marks;

  std::string trailing = read_error(dir, "{} x");
  EXPECT_NE(trailing.find("(line 1 col 4)"), std::string::npos) << trailing;

  std::string second_line = read_error(dir, "{\n  \"a\": tru\n}");
  EXPECT_NE(second_line.find(" at line 2 column "), std::string::npos) << second_line;
  EXPECT_NE(second_line.find("(line 2 col "), std::string::npos) << second_line;

  EXPECT_EQ(read_error(dir, "{\"a\": 1"), read_error(dir, "{\"a\": 1"));
  EXPECT_NE(read_error(dir, "{\"a\": 1").find("Failed to parse JSON file"), std::string::npos);

  // Missing file.
  try {
    read_json_file(dir / "missing.json");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "IO error: No such file or directory (os error 2)");
  }
}

TEST(ReadJsonFile, NestingIsLimitedTo128) {
  TempDir dir;
  // Each bracket is one level and one column: 128 open levels pass, and the 129th bracket is
  // refused at column 129.
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_NO_THROW(read_json_file(dir.write("ok.json", ok)));
  std::string deep = std::string(129, '[') + std::string(129, ']');
  std::string err = read_error(dir, deep);
  EXPECT_NE(err.find("recursion limit exceeded at line 1 column 129"), std::string::npos) << err;
  // Brackets inside strings do not count.
  std::string quoted = "[\"" + std::string(300, '[') + "\"]";
  EXPECT_NO_THROW(read_json_file(dir.write("q.json", quoted)));
}

// Keys come out sorted, empty containers stay on one line, 1.0 keeps its fraction, and the text
// has no closing newline.
TEST(WriteJsonPretty, ExactForm) {
  TempDir dir;
  struct Case {
    Json value;
    std::string expected;
  } cases[] = {
      {Json::parse(R"({"b":1,"a":[]})"), "{\n  \"a\": [],\n  \"b\": 1\n}"},
      {Json("x"), "\"x\""},
      {Json::object(), "{}"},
      {Json::array({Json::object(), 1.0, -2, 18446744073709551615ull}),
       "[\n  {},\n  1.0,\n  -2,\n  18446744073709551615\n]"},
      {Json(0.1), "0.1"},
      {Json("\"\\\b\f\n\r\t\x01\x1f é 中"), R"("\"\\\b\f\n\r\t\u0001\u001f é 中")"},
      {Json{{"n", {{"m", Json::array({true, nullptr})}}}},
       "{\n  \"n\": {\n    \"m\": [\n      true,\n      null\n    ]\n  }\n}"},
  };
  for (const auto& c : cases) {
    auto p = dir / "out.json";
    write_json_pretty(p, c.value);
    EXPECT_EQ(test::slurp(p), c.expected);
  }
}

// 1e15 is written out and 1e16 is not; a whole value keeps .0, so it reads back as a float and not
// an integer.
TEST(WriteJsonPretty, FloatsInTheShortestFormThatReadsBack) {
  const std::pair<double, const char*> cases[] = {
      {1e-5, "0.00001"},    {1e-7, "1e-7"},
      {1e100, "1e100"},     {-1.5e-300, "-1.5e-300"},
      {1e16, "1e16"},       {1e15, "1000000000000000.0"},
      {123.456, "123.456"}, {0.0001234, "0.0001234"},
      {0.0, "0.0"},         {-0.0, "-0.0"},
      {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(to_pretty_json(Json::array({value})), std::string("[\n  ") + text + "\n]");
    EXPECT_EQ(to_compact_json(Json{{"v", value}}), std::string("{\"v\":") + text + "}");
    // 0.0 and -0.0 compare equal here, so the sign of zero is held by the two text checks above.
    EXPECT_EQ(Json::parse(text).get<double>(), value) << text;
  }
}

TEST(WriteJsonPretty, UnserialisableValueTouchesNothing) {
  TempDir dir;
  auto p = dir.write("keep.json", "old");
  try {
    // The byte FF is not valid UTF-8, so serialising fails. A writer that opened, and so emptied,
    // the file before that would lose the old content checked below.
    write_json_pretty(p, Json(std::string("\xFF")));
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Json);
    EXPECT_EQ(e.text().rfind("JSON error: ", 0), 0u);
  }
  EXPECT_EQ(test::slurp(p), "old");
}

TEST(WriteJsonPretty, MissingFolderIsIoError) {
  TempDir dir;
  try {
    write_json_pretty(dir / "no" / "such.json", Json::object());
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "IO error: No such file or directory (os error 2)");
  }
}

TEST(CloneJsonValue, KeepsNumberKinds) {
  Json v = Json::parse(R"({"u":1,"i":-1,"f":1.0})");
  Json c = clone_json_value(v);
  EXPECT_TRUE(c["u"].is_number_unsigned());
  EXPECT_TRUE(c["i"].is_number_integer());
  EXPECT_TRUE(c["f"].is_number_float());
  v["u"] = 5;
  EXPECT_EQ(c["u"], 1);
}

TEST(ParseJsonRecordText, KeepsNumberKindsAndPlacesEachFault) {
  // The second argument is the nesting limit. The outer object, the array in "a" and its empty
  // object make exactly three levels and fit, while [[[[1]]]] below opens a fourth at column 4.
  Json v = parse_json_record_text(R"({"u":1,"i":-1,"f":1.0,"a":[null,true,"s",{}]})", 3);
  EXPECT_TRUE(v["u"].is_number_unsigned());
  EXPECT_TRUE(v["i"].is_number_integer());
  EXPECT_TRUE(v["f"].is_number_float());
  EXPECT_EQ(to_compact_json(v["a"]), R"([null,true,"s",{}])");

  const std::pair<std::string, std::string> faults[] = {
      // A key given twice anywhere, named where the reader stopped.
      {"{\"a\": [{\"k\": 1,\n  \"k\": 2}]}", "duplicate field `k` at line 2 column 5"},
      {"[[[[1]]]]", "recursion limit exceeded at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "invalid literal; last read: '{} x'; expected end of input at line 1 column 4"},
  };
  for (const auto& [text, error] : faults) {
    try {
      parse_json_record_text(text, 3);
      ADD_FAILURE() << text;
    } catch (const JsonParseError& e) {
      EXPECT_EQ(e.full(), error) << text;
    }
  }
}

TEST(ParseJsonNotingRepeats, NamesEachObjectByItsPointer) {
  RepeatedJsonKeys repeated;
  Json v = parse_json_strict(
      R"({"a":1,"a":2,"list":[{"x":1},{"x":1,"x":3,"x":4,"y":[]}],"a/~b":{"k":0,"k":1}})",
      &repeated);
  EXPECT_EQ(v["a"], 2);
  EXPECT_EQ(v["list"][1]["x"], 4);
  // A key is noted once for each repeat, so x given three times appears twice. The empty pointer
  // is the root, and inside a pointer / is written ~1 and ~ is written ~0.
  const RepeatedJsonKeys expected = {{"", {"a"}}, {"/list/1", {"x", "x"}}, {"/a~1~0b", {"k"}}};
  EXPECT_EQ(repeated, expected);
  // The arguments of a bridge message, relative to "/args".
  repeated.clear();
  parse_json_noting_repeats(
      R"({"cmd":"c","cmd":"d","args":{"p":[{"t":1,"t":2}]},"argsX":{"q":0,"q":0}})", repeated);
  // argsX begins with the same letters but is another member, so its note is left out, as is the
  // root's note on cmd. /args/p/0 becomes /p/0.
  EXPECT_EQ(repeated_keys_under(repeated, "/args"), (RepeatedJsonKeys{{"/p/0", {"t"}}}));
  // A value given again replaces the first, notes and all.
  repeated.clear();
  parse_json_strict(R"({"args":{"p":[{"t":1,"t":2}],"q":{"r":0,"r":1}},"args":{"p":[{"t":1}]}})",
                    &repeated);
  // The first args had notes at /args/p/0 and /args/q; both go with it.
  EXPECT_EQ(repeated, (RepeatedJsonKeys{{"", {"args"}}}));
}

}  // namespace
}  // namespace qv
