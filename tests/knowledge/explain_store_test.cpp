// Saving and loading four-layer explanations, through their commands.
#include <gtest/gtest.h>

#include "knowledge/knowledge_fixture.h"
#include "services/knowledge/explain_store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Holds every required field and no optional one, so each test adds or erases just what it is
// about. File and symbol together form the key under which a record is stored; the id is not part
// of it.
Json record(const std::string& id, const std::string& file, const std::string& symbol) {
  return {{"id", id},
          {"projectId", "book"},
          {"symbolName", symbol},
          {"filePath", file},
          {"architectureContext", "L1"},
          {"responsibility", "L2"},
          {"codeDeepDive", "L3"},
          {"designRationale", "L4"},
          {"updatedAt", "2026-01-01T00:00:00.000Z"}};
}

class ExplainStore : public test::KnowledgeBook {
 protected:
  std::string store_path() const { return (book_ / "knowledge" / kFourLayerExplainsFile).string(); }
  void save(const Json& r) { ok("save_four_layer_explain_command", {{"record", r}}); }
  // Gives the ids in stored order, which lets a test tell a replacement in place from an append.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& r : ok("load_four_layer_explains_command")) out.push_back(r["id"]);
    return out;
  }
};

TEST_F(ExplainStore, SavesInPlaceByFileAndSymbolAndAppendsNewKeys) {
  // Loading before the first save is no error: it gives an empty list.
  EXPECT_TRUE(ok("load_four_layer_explains_command").empty());  // no knowledge folder yet

  save(record("a", "src/a.rs", "Parse"));
  save(record("b", "src/b.rs", "ΟΔΟΣ"));
  save(record("c", "src/c.rs", "main"));
  // Same key up to case and surrounding blanks: replaces in place, with the
  // new texts and id.
  save(record("a2", " SRC/A.rs\u3000", "parse "));
  // The final sigma is part of the key: "οδος" matches "ΟΔΟΣ", "οδοσ" does not.
  save(record("b2", "src/b.rs", "οδος"));
  save(record("d", "src/b.rs", "οδοσ"));
  // Six saves leave four records: "a2" took the place of "a", "b2" that of "b", and only "d" had a
  // new key and went to the end.
  EXPECT_EQ(ids(), (std::vector<std::string>{"a2", "b2", "c", "d"}));
  Json first = ok("load_four_layer_explains_command")[0];
  // Case and blanks are evened out only for comparing keys; the stored record keeps the text
  // exactly as it was sent.
  EXPECT_EQ(first["filePath"], " SRC/A.rs\u3000");
  EXPECT_EQ(first["symbolName"], "parse ");
}

TEST_F(ExplainStore, OptionalFieldsAreLeftOutWhenAbsentOrNull) {
  Json r = record("a", "src/a.rs", "L12-40");
  // Null and absent are treated alike: summary and snippetEndLine do not appear in the file at
  // all, and neither does the unknown field.
  r["summary"] = nullptr;
  r["lineByLine"] = Json::array({{{"sourceLine", "x"}, {"explanation", "e"}},
                                 {{"lineNumber", 12}, {"sourceLine", "y"}, {"explanation", "f"}}});
  r["snippetStartLine"] = 12;
  r["snippetEndLine"] = nullptr;
  r["unknown"] = "dropped";
  save(r);
  // Compares the whole file, which also pins the two-space indent, the missing final newline and
  // the field order, with updatedAt last although the optional fields were added to the record
  // after it.
  EXPECT_EQ(
      test::slurp(store_path()),
      "{\n  \"explains\": [\n    {\n      \"id\": \"a\",\n      \"projectId\": \"book\",\n"
      "      \"symbolName\": \"L12-40\",\n      \"filePath\": \"src/a.rs\",\n"
      "      \"architectureContext\": \"L1\",\n      \"responsibility\": \"L2\",\n"
      "      \"codeDeepDive\": \"L3\",\n      \"designRationale\": \"L4\",\n"
      "      \"lineByLine\": [\n        {\n          \"sourceLine\": \"x\",\n"
      "          \"explanation\": \"e\"\n        },\n        {\n          \"lineNumber\": 12,\n"
      "          \"sourceLine\": \"y\",\n          \"explanation\": \"f\"\n        }\n      ],\n"
      "      \"snippetStartLine\": 12,\n      \"updatedAt\": \"2026-01-01T00:00:00.000Z\"\n"
      "    }\n  ]\n}");
  // The first entry was saved without a lineNumber and must come back with its two fields only,
  // not with a null added.
  EXPECT_EQ(CommandReply(ok("load_four_layer_explains_command")).value()[0]["lineByLine"][0].size(),
            2u);
}

TEST_F(ExplainStore, RefusesBadRecordsAndKeepsFilesItCannotRead) {
  save(record("a", "src/a.rs", "f"));
  const std::string before = test::slurp(store_path());
  Json missing = record("b", "src/b.rs", "g");
  missing.erase("updatedAt");
  EXPECT_EQ(fails("save_four_layer_explain_command", {{"record", missing}}),
            "invalid args `record` for command `save_four_layer_explain_command`: missing field "
            "`updatedAt`");
  Json wrong = record("b", "src/b.rs", "g");
  // Line numbers are unsigned 32-bit integers, so a fraction is refused rather than rounded.
  wrong["snippetEndLine"] = 1.5;
  EXPECT_EQ(fails("save_four_layer_explain_command", {{"record", wrong}}),
            "invalid args `record` for command `save_four_layer_explain_command`: invalid type: "
            "floating point `1.5`, expected u32");
  // Both refusals happen before anything is written, so the earlier record is still there byte for
  // byte.
  EXPECT_EQ(test::slurp(store_path()), before);

  // A stored file that cannot be parsed is reported by both commands and
  // never replaced by a store holding only the new record.
  book_file("knowledge/four-layer-explains.json", "{}");
  // The missing field is noticed at the closing brace of "{}", the second character, hence column
  // 2. The message carries the position twice.
  const std::string parse_error = "Failed to parse JSON file " + store_path() +
                                  ": missing field `explains` at line 1 column 2 (line 1 col 2)";
  EXPECT_EQ(fails("load_four_layer_explains_command"), parse_error);
  EXPECT_EQ(fails("save_four_layer_explain_command", {{"record", record("c", "x", "y")}}),
            parse_error);
  // The failed save must leave the unreadable file as it was, so whatever a user had in it is not
  // lost.
  EXPECT_EQ(test::slurp(store_path()), "{}");
  // A file of nothing but blanks counts as empty and has its own message, distinct from the parse
  // error.
  book_file("knowledge/four-layer-explains.json", " \n ");
  EXPECT_EQ(fails("load_four_layer_explains_command"), "File is empty: " + store_path());

  // A folder in the file's place reads as an empty store.
  fs::remove(store_path());
  fs::create_directory(store_path());
  EXPECT_TRUE(ok("load_four_layer_explains_command").empty());
}

TEST_F(ExplainStore, OnlyBooksOfTheDataDirectoryAreWritten) {
  // Ends in "book" like a real one but lies outside the data directory, so it must be refused by
  // its location.
  const std::string outside = (home_.root() / "elsewhere" / "book").string();
  EXPECT_EQ(fails("save_four_layer_explain_command",
                  {{"bookPath", outside}, {"record", record("a", "x", "y")}}),
            "Book path not found: " + outside);
  // The refusal must come before any folder is created on the way to the store.
  EXPECT_FALSE(fs::exists(home_.root() / "elsewhere"));
}

}  // namespace
}  // namespace qv
