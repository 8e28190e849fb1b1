// The project-map commands through the host's command table: where each copy
// is read and written, the fallbacks between them, byte-exact replies and the
// argument errors.
#include <gtest/gtest.h>

#include <fstream>

#include "common/hash.h"
#include "lib/host.h"
#include "project_map/map_fixture.h"
#include "services/project_map/map_store.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using TextReply = test::CommandTextResult;

// Sends commands by name through one host and compares the replies as text, while the copies on
// disk are prepared and checked directly through files.
class MapCommands : public ::testing::Test {
 protected:
  TextReply call(const std::string& name, const Json& args) {
    return test::call_command_text(host_.dispatcher(), name, args);
  }
  // The failure text of a call, or "" when it succeeded.
  std::string failure(const std::string& name, const Json& args) {
    // A failure arrives as a JSON string, so parsing it takes off the quotes and escapes.
    // Comparing the result with "" therefore asserts success.
    TextReply r = call(name, args);
    return r.ok ? "" : Json::parse(r.text).get<std::string>();
  }
  // A book folder where books live: books/<group>/<id>.
  fs::path make_book(const std::string& id = "b1") {
    // Makes the folder alone, without the book's records; these commands need only a place for the
    // copy.
    fs::path dir = books_dir() / "group" / id;
    fs::create_directories(dir);
    return dir;
  }
  // The folder is named by the hash of the source path's exact text, so any other spelling of a
  // path leads to another folder.
  fs::path source_copy(const std::string& source) {
    return data_dir() / "projects" / sha256_hex(source) / "project-map.json";
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  static std::string with_title(const std::string& title) {
    return project_map_to_compact_text(test::small_map(title));
  }

  // Declared before the host, so it is set up first and taken down last, and the host lives
  // entirely within it.
  test::IsolatedHome home_;
  Host host_;
};

TEST_F(MapCommands, LoadForSourcePrefersABookCopyWithModules) {
  const std::string source = "/work/src/p";
  const fs::path book = make_book();
  // Stays unchanged until the last step, so each answer of "source" below means that the book copy
  // was passed over.
  write(source_copy(source), with_title("source"));
  // A failed call returns its error text in place of a title, so the mismatch prints the reason.
  auto loaded_title = [&](const Json& args) {
    TextReply r = call("load_project_map_for_source_command", args);
    return r.ok ? Json::parse(r.text)["modules"][0]["title"].get<std::string>() : r.text;
  };
  Json args = {{"sourcePath", source}, {"bookPath", book.string()}};

  write(book / "project-map.json", with_title("book"));
  EXPECT_EQ(loaded_title(args), "book");

  ProjectMap empty = test::small_map();
  empty.modules.clear();
  write(book / "project-map.json", project_map_to_compact_text(empty));
  EXPECT_EQ(loaded_title(args), "source") << "a book copy without modules is passed over";

  write(book / "project-map.json", "{not json");
  // Damaged JSON in the book copy is no error for the caller while a source copy exists.
  EXPECT_EQ(loaded_title(args), "source");
  // The file has to go first, since a folder cannot be made under a name that is taken.
  fs::remove(book / "project-map.json");
  fs::create_directory(book / "project-map.json");
  EXPECT_EQ(loaded_title(args), "source") << "a folder of that name is no copy";

  // A book path outside the books folder is not read, even when it holds a map.
  test::TempDir elsewhere;
  elsewhere.write("project-map.json", with_title("outside"));
  EXPECT_EQ(loaded_title({{"sourcePath", source}, {"bookPath", elsewhere.path().string()}}),
            "source");
  EXPECT_EQ(loaded_title({{"sourcePath", source}, {"bookPath", "/no/such/book"}}), "source");
  // A null book path and an absent one mean the same: look at the source copy alone.
  EXPECT_EQ(loaded_title({{"sourcePath", source}, {"bookPath", nullptr}}), "source");
  EXPECT_EQ(loaded_title({{"sourcePath", source}}), "source");

  // The source copy counts whatever it holds.
  write(source_copy(source), project_map_to_compact_text(empty));
  // The map without modules that was passed over as a book copy is answered here, because nothing
  // comes after the source copy.
  TextReply r = call("load_project_map_for_source_command", {{"sourcePath", source}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, project_map_to_compact_text(empty));
}

TEST_F(MapCommands, LoadForSourceWithoutACopyCreatesNothing) {
  // Nothing is stored yet, so each spelling gets the same message. It tells the user to generate a
  // map and is not a file error.
  for (const char* source : {"/work/src/p/", "/work/src/P", "/work\\src\\p"}) {
    EXPECT_EQ(failure("load_project_map_for_source_command", {{"sourcePath", source}}),
              "项目地图尚未生成。请使用 AI 生成项目地图。");
  }
  // Must be checked before the next write, which makes the projects folder itself.
  EXPECT_FALSE(fs::exists(data_dir() / "projects"));
  // An empty file counts as no map yet, like a missing one.
  write(source_copy("/work/src/p"), "");
  EXPECT_EQ(failure("load_project_map_for_source_command", {{"sourcePath", "/work/src/p"}}),
            "项目地图尚未生成。请使用 AI 生成项目地图。");
  // A book path alone is not enough: the source path is required, and its absence is an argument
  // error.
  EXPECT_EQ(failure("load_project_map_for_source_command", {{"bookPath", "/b"}}),
            "invalid args `sourcePath` for command `load_project_map_for_source_command`: "
            "command load_project_map_for_source_command missing required key sourcePath");
}

TEST_F(MapCommands, ReplyIsTheStoredMapCompactByteForByte) {
  write(source_copy("/p"), test::map_fixture("full-map.json"));
  TextReply r = call("load_project_map_for_source_command", {{"sourcePath", "/p"}});
  ASSERT_TRUE(r.ok) << r.text;
  // Compared as raw text without parsing, so a change in key order, number format or escaping
  // would show, where a comparison of parsed values could miss it.
  EXPECT_EQ(r.text, test::map_fixture("full-map.compact.json"));
}

TEST_F(MapCommands, BuildFromScanStoresTheSourceCopy) {
  test::TempDir project;
  project.write("main.py", "def main():\n    pass\n");
  // A complete scan plus the unknown member later, which must be ignored and not refused.
  Json scan = {{"projectName", "p"},
               {"sourcePath", project.path().string()},
               {"sourceHash", "h"},
               {"fileCount", 1u},
               {"totalLines", 2u},
               {"languages", Json::array()},
               {"techStack", Json::array()},
               {"coreModules", Json::array()},
               {"entryFiles", {"main.py"}},
               {"sourceFiles", {"main.py"}},
               {"directoryTree", ""},
               {"dependencySummary", ""},
               {"coreFileSummaries", Json::array()},
               {"scannedAt", "t"},
               {"later", true}};
  TextReply r = call("build_project_map_from_scan_command", {{"scan", scan}});
  ASSERT_TRUE(r.ok) << r.text;
  auto stored = read_project_map_file(source_copy(project.path().string()));
  ASSERT_TRUE(stored);
  // The reply and the file hold the same map, compact in the reply; reading the file back and
  // writing it compactly must give the same bytes.
  EXPECT_EQ(r.text, project_map_to_compact_text(*stored));
  EXPECT_EQ(stored->map_source, "scan-heuristic");
  ASSERT_EQ(stored->key_functions.size(), 1u);
  EXPECT_EQ(stored->key_functions[0].name, "main");

  // A field missing inside the scan and a missing scan argument are both reported under scan, but
  // the endings differ: the first names the field, the second the required key.
  scan.erase("sourcePath");
  EXPECT_EQ(failure("build_project_map_from_scan_command", {{"scan", scan}}),
            "invalid args `scan` for command `build_project_map_from_scan_command`: "
            "missing field `sourcePath`");
  EXPECT_EQ(failure("build_project_map_from_scan_command", Json::object()),
            "invalid args `scan` for command `build_project_map_from_scan_command`: "
            "command build_project_map_from_scan_command missing required key scan");
}

TEST_F(MapCommands, GenerateScansThenBuilds) {
  test::TempDir project;
  project.write("src/main.rs", "fn main() {\n}\n");
  // Null and an empty list both exclude nothing, so the same source file must turn up in each
  // round.
  for (const Json& excluded : {Json(nullptr), Json::array()}) {
    TextReply r = call("generate_project_map_command",
                       {{"sourcePath", project.path().string()}, {"excludedPaths", excluded}});
    ASSERT_TRUE(r.ok) << r.text;
    Json map = Json::parse(r.text);
    EXPECT_EQ(map["mapSource"], "scan-heuristic");
    EXPECT_EQ(map["modules"][0]["keyFiles"], Json::array({"src/main.rs"}));
  }
  EXPECT_TRUE(fs::is_regular_file(source_copy(project.path().string())));
  // The source path must be a folder; a file inside the project is refused by name.
  EXPECT_EQ(failure("generate_project_map_command", {{"sourcePath", (project / "src/main.rs")}}),
            "Not a directory: " + (project / "src/main.rs").string());
}

TEST_F(MapCommands, AnUnwritableDataDirectoryFailsTheBuild) {
  test::TempDir project;
  // "projects" is a file, so the project's folder cannot be made.
  write(data_dir() / "projects", "");
  // A map that cannot be stored is a failure of the command, even though the caller asked for the
  // map itself.
  std::string text = failure("generate_project_map_command", {{"sourcePath", project.path()}});
  EXPECT_TRUE(text.starts_with("IO error: ")) << text;
}

TEST_F(MapCommands, SaveWritesTheSourceCopyThenTheBookCopy) {
  const fs::path book = make_book();
  Json map = Json::parse(with_title("saved"));
  // Three changes to a valid map: an unknown member, another version and a null where a text may
  // stand.
  map["concepts"] = {"dropped"};
  map["version"] = 2u;
  map["mapSource"] = nullptr;
  TextReply r = call("save_project_map_command",
                     {{"sourcePath", "/s"}, {"bookPath", book.string()}, {"map", map}});
  ASSERT_TRUE(r.ok) << r.text;
  // The command has no result of its own, so success is a JSON null.
  EXPECT_EQ(r.text, "null");
  // Differs from the small map in its version alone. So the unknown member must leave no trace,
  // and the null mapSource must read as the value the small map has.
  const std::string expected = [&] {
    ProjectMap m = test::small_map("saved");
    m.version = 2;
    return project_map_to_pretty_text(m);
  }();
  // Both copies are stored as the same indented text, unlike the compact replies.
  EXPECT_EQ(test::slurp(source_copy("/s")), expected);
  EXPECT_EQ(test::slurp(book / "project-map.json"), expected);

  // Book paths that name no book folder: only the source copy, no message.
  test::TempDir elsewhere;
  const std::string file = elsewhere.write("file", "").string();
  for (const Json& book_path :
       {Json(file), Json("/missing"), Json(""), Json(nullptr), Json(elsewhere.path().string())}) {
    Json args = {
        {"sourcePath", "/t"}, {"bookPath", book_path}, {"map", Json::parse(with_title("t"))}};
    ASSERT_EQ(failure("save_project_map_command", args), "") << book_path;
  }
  // The temporary folder exists but lies outside the books folder, so it must not receive a copy.
  EXPECT_FALSE(fs::exists(elsewhere / "project-map.json"));
  EXPECT_EQ(read_project_map_file(source_copy("/t"))->modules[0].title, "t");

  // The same source saved twice holds the second map.
  call("save_project_map_command", {{"sourcePath", "/t"}, {"map", Json::parse(with_title("u"))}});
  EXPECT_EQ(read_project_map_file(source_copy("/t"))->modules[0].title, "u");
}

TEST_F(MapCommands, SaveReadsItsKeysInOrderAndRefusesBadMaps) {
  // The arguments are checked in the order sourcePath, bookPath, map, and the first bad one is
  // reported.
  const std::string prefix = "invalid args `map` for command `save_project_map_command`: ";
  Json good = Json::parse(with_title("m"));
  Json no_built_at = good;
  no_built_at.erase("builtAt");
  // The map is null as well, but the missing source path is named.
  EXPECT_EQ(failure("save_project_map_command", {{"map", nullptr}}),
            "invalid args `sourcePath` for command `save_project_map_command`: "
            "command save_project_map_command missing required key sourcePath");
  // Both bookPath and map have the wrong type, and the message is about bookPath.
  EXPECT_EQ(
      failure("save_project_map_command", {{"sourcePath", "/s"}, {"bookPath", 3}, {"map", 1}}),
      "invalid args `bookPath` for command `save_project_map_command`: "
      "invalid type: integer `3`, expected a string");
  EXPECT_EQ(failure("save_project_map_command", {{"sourcePath", "/s"}, {"map", no_built_at}}),
            prefix + "missing field `builtAt`");
  // A null map is present with the wrong type, so it is not reported as a missing key.
  EXPECT_EQ(failure("save_project_map_command", {{"sourcePath", "/s"}, {"map", nullptr}}),
            prefix + "invalid type: null, expected struct ProjectMap");
  // A map may also be given as an array with its fields by position, so the order of these twelve
  // keys matters.
  Json as_array = Json::array();
  for (const char* key :
       {"version", "builtAt", "mapSource", "promptVersion", "language", "overview", "layers",
        "modules", "learningPath", "conceptDistribution", "keyFunctions", "diagrams"}) {
    // A field the small map leaves out is filled with null to keep the later ones in their places.
    as_array.push_back(good.contains(key) ? good[key] : Json(nullptr));
  }
  EXPECT_EQ(failure("save_project_map_command", {{"sourcePath", "/a"}, {"map", as_array}}), "");
  EXPECT_EQ(read_project_map_file(source_copy("/a")), test::small_map("m"));
  // A thirteenth element is refused for its position alone, even though it is null.
  as_array.push_back(nullptr);
  EXPECT_EQ(failure("save_project_map_command", {{"sourcePath", "/s"}, {"map", as_array}}),
            prefix + "invalid length 13, expected fewer elements in array");
  // The good array went to /a, so /s has seen only refused calls and must have no folder.
  EXPECT_FALSE(fs::exists(source_copy("/s").parent_path())) << "nothing written on a refusal";
}

TEST_F(MapCommands, ABookCopyThatCannotBeWrittenFailsButKeepsTheSourceCopy) {
  const fs::path book = make_book();
  // A folder that is not empty takes the place of the book copy, so the file can neither be
  // written there nor the folder simply removed.
  fs::create_directory(book / "project-map.json");
  fs::create_directory(book / "project-map.json" / "inside");
  std::string text = failure(
      "save_project_map_command",
      {{"sourcePath", "/s"}, {"bookPath", book.string()}, {"map", Json::parse(with_title("m"))}});
  EXPECT_TRUE(text.starts_with("IO error: ")) << text;
  // The source copy is written first and is not taken back when the book copy fails, so the saved
  // map is not lost.
  EXPECT_TRUE(read_project_map_file(source_copy("/s")));
}

}  // namespace
}  // namespace qv
