// The project-map records: the pretty file, the compact reply and the strict
// reader that refuses a whole map for any fault.
#include <gtest/gtest.h>

#include <string>

#include "common/app_error.h"
#include "lib/command.h"
#include "project_map/map_fixture.h"
#include "services/project_map/project_map.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Sends the bytes through a file on disk, so the file reader's own handling of a byte-order mark,
// white space and encoding is under test too. An empty result means the map was refused, and it
// carries no reason; refusal() is the way to see one.
std::optional<ProjectMap> read_text_file(const std::string& bytes) {
  test::TempDir dir;
  return read_project_map_file(dir.write("project-map.json", bytes));
}

// The reason a map value is refused, or "" when it reads.
std::string refusal(const std::string& json) {
  // Parsing and reading share the try block, yet RecordError is the one type caught. Any other
  // exception escapes and fails the calling test, so pass text that is well-formed JSON.
  try {
    read_project_map_value(Json::parse(json));
  } catch (const RecordError& e) {
    return e.reason;
  }
  return "";
}

// A minimal valid map text with `step` as its only learning step and `extra`
// spliced into the top-level object.
std::string map_with(const std::string& step, const std::string& extra = "") {
  // `extra` lands between "builtAt" and "overview", so when it is not empty it must end with its
  // own comma, as in `"concepts":[{"x":1}],`. `step` is the sole element of its array and may be
  // written as an object or as an array.
  return R"({"version":1,"builtAt":"t",)" + extra +
         R"("overview":{"projectName":"p","bookTitle":"b","summary":"s","techStack":[]},)"
         R"("layers":[],"modules":[],"learningPath":[)" +
         step +
         R"(],"conceptDistribution":[],"keyFunctions":[],)"
         R"("diagrams":{"architectureLayers":"a","moduleDependencies":"m","dataFlow":"d"}})";
}

// `text` with the first `from` replaced by `to`.
std::string swapped(std::string text, const std::string& from, const std::string& to) {
  // When `from` does not occur, find gives npos and std::string::replace throws std::out_of_range.
  // A mistyped pattern therefore breaks the test loudly instead of quietly checking an unchanged
  // map.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The minimal map whose one step is this object.
const char* const kStep = R"({"id":"s","title":"T","kind":"k"})";

// The minimal map with the first `from` replaced by `to`.
std::string replace(const std::string& from, const std::string& to) {
  // The first match counts: `"t"` hits the value of "builtAt", the earliest place where that
  // quoted text stands.
  return swapped(map_with(kStep), from, to);
}

// nested(2) gives `[[]]`. Placed as a value in the top-level object it sits one level down, so
// nested(126) makes a text of 127 levels.
std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ProjectMapFile, FullMapRoundTripsByteForByteInBothForms) {
  const std::string pretty = test::map_fixture("full-map.json");
  auto map = read_text_file(pretty);
  // Without this stop, a refused fixture would leave `map` empty, and the comparisons further down
  // would match one empty optional against another.
  ASSERT_TRUE(map);
  EXPECT_EQ(project_map_to_pretty_text(*map), pretty);
  EXPECT_EQ(project_map_to_compact_text(*map), test::map_fixture("full-map.compact.json"));

  // The written file reads back equal, and carries no mark of its own.
  test::TempDir dir;
  write_project_map_file(dir / "out.json", *map);
  EXPECT_EQ(test::slurp(dir / "out.json"), pretty);
  EXPECT_EQ(read_project_map_file(dir / "out.json"), map);
  // A byte-order mark and surrounding white space change nothing.
  EXPECT_EQ(read_text_file("\xEF\xBB\xBF \n" + pretty + "\n\t "), map);
}

TEST(ProjectMapFile, EmptyOptionalsAreLeftOutButReasonIsNull) {
  ProjectMap map = test::small_map();
  // The two new steps start with their optional fields empty. The test fills in the required texts
  // alone, so whatever else appears in the output was decided by the writer.
  map.learning_path.resize(2);
  map.learning_path[0].id = "s";
  map.learning_path[0].title = "S";
  map.learning_path[0].kind = "k";
  map.learning_path[1].id = "g";
  map.learning_path[1].title = "G";
  map.learning_path[1].kind = "k";
  // An engaged but empty list differs from no list: the second step is written with "goals":[],
  // the first has no such key.
  map.learning_path[1].goals.emplace();
  map.overview.tech_stack = {};
  EXPECT_EQ(project_map_to_compact_text(map),
            R"({"version":1,"builtAt":"2026-01-01T00:00:00+00:00",)"
            R"("overview":{"projectName":"p","bookTitle":"","summary":"","techStack":[]},)"
            R"("layers":[],"modules":[{"id":"m","title":"m","summary":"","coreFocus":"",)"
            R"("keyFiles":["src/a.rs"],"dependsOn":[],"order":1}],)"
            R"("learningPath":[{"id":"s","title":"S","kind":"k","reason":null},)"
            R"({"id":"g","title":"G","kind":"k","reason":null,"goals":[]}],)"
            R"("conceptDistribution":[],"keyFunctions":[],"diagrams":{"architectureLayers":)"
            R"("flowchart TB","moduleDependencies":"flowchart LR","dataFlow":"flowchart LR"}})");
  const std::string pretty = project_map_to_pretty_text(map);
  // An empty list stays on its key's line as `[]` in the pretty form too, with no line break
  // inside the brackets.
  EXPECT_NE(pretty.find("\n    \"techStack\": []\n  },\n  \"layers\": [],\n"), std::string::npos)
      << pretty;
  // Reading back must restore the difference between the absent goals of the first step and the
  // empty list of the second, and turn the null reason into an empty optional again.
  EXPECT_EQ(read_text_file(pretty), map);
}

TEST(ProjectMapFile, AcceptedVariantsReadAsTheirPlainForm) {
  const std::string plain_step = kStep;
  auto base = read_text_file(map_with(plain_step));
  // The base has to exist first, because a refused variant would compare equal to an empty base.
  ASSERT_TRUE(base);
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text must give the same map as the plain one. Array forms go by position and may stop
  // once the required fields are covered: a step has 20 fields, and 8 elements are enough. Unknown
  // keys are skipped at the top level and inside a step, and key names are case-sensitive, so "ID"
  // counts as unknown. Skipped values still count towards depth: 126 arrays inside the top object
  // make 127 levels, which is the deepest text that reads.
  const Case same[] = {
      {"step as 8 elements", map_with(R"(["s","T","k",null,null,null,null,null])")},
      {"null reason and missing reason",
       map_with(R"({"id":"s","title":"T","kind":"k","reason":null})")},
      {"null optionals", map_with(R"({"id":"s","title":"T","kind":"k","quiz":null,"goals":null,)"
                                  R"("estimatedMinutes":null})")},
      {"unknown keys at two levels",
       map_with(R"({"id":"s","title":"T","kind":"k","note":{"a":[1,{"b":null}]}})",
                R"("concepts":[{"x":1}],)")},
      {"key in capitals is skipped", map_with(R"({"ID":"x","id":"s","title":"T","kind":"k"})")},
      {"127 levels", map_with(plain_step, R"("deep":)" + nested(126) + ",")},
      {"top level as 12 elements", R"([1,"t",null,null,null,["p","b","s",null,null,[]],[],[],[)" +
                                       plain_step + R"(],[],[],["a","m","d",null]])"},
  };
  for (const Case& c : same) EXPECT_EQ(read_text_file(c.text), base) << c.what;
}

TEST(ProjectMapFile, MixedFormsAndLimitsRead) {
  // Arrays and objects are mixed freely, even between neighbours in one list: the first layer is
  // an array, the second an object. The step gives 18 of its 20 elements, leaving out the last
  // two, and the order of the first module is the largest 32-bit unsigned value.
  auto map = read_text_file(
      R"({"version":7,"builtAt":"t","overview":["p","b","s",null,"",[]],)"
      R"("layers":[["l","L","d",["m"]],{"id":"l2","name":"N","description":"","moduleIds":[]}],)"
      R"("modules":[{"id":"m","title":"M","summary":"","coreFocus":"","keyFiles":[],)"
      R"("dependsOn":[],"order":4294967295},["n","N","","",null,"k",[],[],0]],)"
      R"("learningPath":[["s","T","k","r",null,null,null,"ch",5,null,3,2,null,[],null,null,)"
      R"([["q","a"],{"question":"q2","answer":"a2","options":["x"]}],null]],)"
      R"("conceptDistribution":[["t","c","C"]],)"
      R"("keyFunctions":[["f","function","a.rs",9,2,[],0,null]],)"
      R"("diagrams":["a","m","d","l"]})");
  ASSERT_TRUE(map);
  // The version is kept as a number and not compared with a known one, so 7 reads as well as 1.
  EXPECT_EQ(map->version, 7u);
  // Empty text is a value, null is none: the fifth overview element "" gives an engaged optional,
  // while the null before it leaves one_liner empty.
  EXPECT_EQ(map->overview.problem_solved, "");
  EXPECT_FALSE(map->overview.one_liner);
  EXPECT_EQ(map->layers.size(), 2u);
  EXPECT_EQ(map->modules[0].order, 4294967295u);
  EXPECT_EQ(map->modules[1].key_takeaway, "k");
  const ProjectMapLearningStep& step = map->learning_path[0];
  EXPECT_EQ(step.reason, "r");
  EXPECT_EQ(step.chapter_id, "ch");
  EXPECT_EQ(step.estimated_minutes, 5u);
  EXPECT_EQ(step.start_line, 3u);  // above the end line: read as it is
  // Compared with an engaged empty list, so a reader that turned `[]` into no value would fail
  // here.
  EXPECT_EQ(step.goals, std::vector<std::string>{});
  EXPECT_FALSE(step.explanations);
  ASSERT_TRUE(step.quiz);
  // A quiz entry needs its question and answer; the third element may be missing, which leaves
  // options empty.
  EXPECT_FALSE((*step.quiz)[0].options);
  EXPECT_EQ((*step.quiz)[1].options, std::vector<std::string>{"x"});
  EXPECT_EQ(map->key_functions[0].start_line, 9u);
  EXPECT_EQ(map->diagrams.learning_path, "l");
  // Writing keeps version 7.
  EXPECT_EQ(project_map_to_compact_text(*map).rfind(R"({"version":7,)", 0), 0u);
}

TEST(ProjectMapFile, AnyFaultMeansNoMap) {
  const std::string step = kStep;
  const std::string good = map_with(step);
  struct Case {
    const char* what;
    std::string text;
  };
  // Each entry breaks the good map in one way, or is no map at all. Number fields take plain
  // unsigned integers: 1.0, 1e3 and -0 are refused although their values are whole, and 4294967296
  // is one past the 32-bit limit. A repeated key is a fault even when the key is unknown. One
  // byte-order mark is dropped, a second is not. The object plus 127 arrays makes 128 levels, one
  // too many.
  const Case bad[] = {
      {"empty", ""},
      {"white space", " \n\t "},
      {"not UTF-8", replace("\"t\"", "\"\xFF\"")},
      {"text after the value", good + " {}"},
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + good},
      {"no version", replace(R"("version":1,)", "")},
      {"version as text", replace(R"("version":1)", R"("version":"1")")},
      {"version 1.0", replace(R"("version":1)", R"("version":1.0)")},
      {"version 1e3", replace(R"("version":1)", R"("version":1e3)")},
      {"version -1", replace(R"("version":1)", R"("version":-1)")},
      {"version -0", replace(R"("version":1)", R"("version":-0)")},
      {"version 4294967296", replace(R"("version":1)", R"("version":4294967296)")},
      {"minutes 7.5", replace(step, R"({"id":"s","title":"T","kind":"k","estimatedMinutes":7.5})")},
      {"version twice", replace(R"("version":1,)", R"("version":1,"version":1,)")},
      {"unknown key twice", replace(R"("version":1,)", R"("x":1,"version":1,"x":1,)")},
      {"step key twice", replace(step, R"({"id":"s","title":"T","kind":"k","kind":"k"})")},
      {"null layers", replace(R"("layers":[])", R"("layers":null)")},
      {"layers as object", replace(R"("layers":[])", R"("layers":{})")},
      {"layer of 3", replace(R"("layers":[])", R"("layers":[["l","L","d"]])")},
      {"layer of 5", replace(R"("layers":[])", R"("layers":[["l","L","d",[],null]])")},
      {"layer without moduleIds",
       replace(R"("layers":[])", R"("layers":[{"id":"l","name":"L","description":"d"}])")},
      {"null text in a list", replace(R"("techStack":[])", R"("techStack":[null])")},
      {"step of 7", replace(step, R"(["s","T","k",null,null,null,null])")},
      {"step of 21", replace(step, R"(["s","T","k",null,null,null,null,null,null,null,null,)"
                                   R"(null,null,null,null,null,null,null,null,null,null])")},
      {"quiz without answer", replace(step, R"({"id":"s","title":"T","kind":"k",)"
                                            R"("quiz":[{"question":"q"}]})")},
      {"step without kind", replace(step, R"({"id":"s","title":"T"})")},
      {"no dataFlow", replace(R"(,"dataFlow":"d")", "")},
      {"concept without chapterTitle",
       replace(R"("conceptDistribution":[])",
               R"("conceptDistribution":[{"term":"t","chapterId":"c"}])")},
      {"key function without factCount",
       replace(R"("keyFunctions":[])", R"("keyFunctions":[{"name":"f","kind":"k","filePath":"a",)"
                                       R"("startLine":1,"endLine":2,"chapterIds":[]}])")},
      {"trailing comma", replace(R"("layers":[])", R"("layers":[,])")},
      {"128 levels", replace(R"("version":1,)", R"("deep":)" + nested(127) + R"(,"version":1,)")},
      {"not an object", "\"map\""},
  };
  for (const Case& c : bad) EXPECT_FALSE(read_text_file(c.text)) << c.what;
  // The unchanged text must read; otherwise the refusals above could come from the base map and
  // not from the change made to it.
  EXPECT_TRUE(read_text_file(good));

  test::TempDir dir;
  // A path that is missing, or that names a folder, gives an empty result like a faulty text does.
  // An exception would fail the test.
  EXPECT_FALSE(read_project_map_file(dir / "missing.json"));
  fs::create_directory(dir / "folder.json");
  EXPECT_FALSE(read_project_map_file(dir / "folder.json"));
}

TEST(ProjectMapValue, RefusalsNameTheFault) {
  const std::string step = kStep;
  const std::string good = map_with(step);
  struct Case {
    std::string json;
    const char* reason;
  };
  // The first entry is the valid map, which must give no reason. A negative or too large integer
  // is an invalid value, a fraction an invalid type, even 3.0. An array that is too short names
  // the struct with its full field count, not the least that would do: a step of 7 is told 20,
  // though 8 elements read. An array that is too long reports its length and asks for fewer
  // elements. With an unknown key and a missing field together, the missing field is named.
  const Case cases[] = {
      {good, ""},
      {"null", "invalid type: null, expected struct ProjectMap"},
      {replace(R"("builtAt":"t",)", ""), "missing field `builtAt`"},
      {replace(R"("version":1)", R"("version":-1)"), "invalid value: integer `-1`, expected u32"},
      {replace(R"("version":1)", R"("version":1.5)"),
       "invalid type: floating point `1.5`, expected u32"},
      {replace(R"("version":1)", R"("version":3.0)"),
       "invalid type: floating point `3.0`, expected u32"},
      {replace(R"("version":1)", R"("version":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {replace(R"("builtAt":"t")", R"("builtAt":5)"),
       "invalid type: integer `5`, expected a string"},
      {replace(R"("layers":[])", R"("layers":3)"),
       "invalid type: integer `3`, expected a sequence"},
      {replace(R"("layers":[])", R"("layers":[["l","L","d"]])"),
       "invalid length 3, expected struct ProjectMapLayer with 4 elements"},
      {replace(step, R"(["s","T","k",null,null,null,null])"),
       "invalid length 7, expected struct ProjectMapLearningStep with 20 elements"},
      {replace(step, R"({"id":"s","title":"T","kind":"k","quiz":[["q"]]})"),
       "invalid length 1, expected struct LearningStepQuiz with 3 elements"},
      {replace(R"("layers":[])", R"("layers":[["l","L","d",[],1]])"),
       "invalid length 5, expected fewer elements in array"},
      {R"([1,"t",null,null,null,["p","b","s",null,null,[]],[],[],[],[],[],["a","m","d",null],0])",
       "invalid length 13, expected fewer elements in array"},
      {swapped(replace(R"("overview":{)", R"("overview":{"x":1,)"), R"("summary":"s",)", ""),
       "missing field `summary`"},
      {replace(R"("diagrams":{"architectureLayers":"a","moduleDependencies":"m","dataFlow":"d"})",
               R"("diagrams":"d")"),
       "invalid type: string, expected struct ProjectMapDiagrams"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.json), c.reason) << c.json;
}

TEST(ProjectMapFile, WriteFailuresLeaveNothingBehind) {
  test::TempDir dir;
  ProjectMap map = test::small_map();
  try {
    // The writer does not create parent folders; it throws an Io error, and the later check
    // confirms that the folder is still absent.
    write_project_map_file(dir / "missing/project-map.json", map);
    FAIL() << "wrote into a missing folder";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // The byte 0xFF cannot occur in UTF-8. The folder exists this time, so the failure lies in the
  // text itself and is reported as Json instead of Io.
  map.overview.summary = "\xFF";
  try {
    write_project_map_file(dir / "project-map.json", map);
    FAIL() << "wrote text that is not UTF-8";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Json);
  }
  // The target name must not exist after the failure, not even as an empty or half-written file
  // that a later read would have to refuse.
  EXPECT_FALSE(fs::exists(dir / "project-map.json"));
}

}  // namespace
}  // namespace qv
