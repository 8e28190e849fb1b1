/*
 * Calls the source commands through a command table, with JSON arguments, and compares the replies
 * down to their text. A test passes a command name and arguments to `call`, which looks up the
 * handler, runs it and turns a thrown error into its message. What matters here is the argument
 * checks, the wording of the errors and the order of keys; the rules for the files themselves have
 * tests of their own.
 */
#include "commands/source/source_commands.h"

#include <gtest/gtest.h>

#include "common/app_error.h"
#include "lib/dispatcher.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// The value serves for lookups by key, the text for checks on key order. After a failure both hold
// the same message.
struct Reply {
  bool ok;
  Json value;
  // The reply as the windows receive it (a failure's text for a failure).
  std::string text;
};

class SourceCommands : public ::testing::Test {
 protected:
  SourceCommands() {
    // Has to come before the first call, since the table knows only the commands registered in it.
    register_source_commands(table_);
    dir_.write("src/main.rs", "fn main() {\n}\n");
  }

  // Runs a handler the way the dispatcher does and gives its reply or error text.
  Reply call(const std::string& name, Json args) {
    const CommandSpec* spec = table_.find(name);
    // A misspelt name comes back as a failed reply instead of a null pointer being used below.
    if (!spec) return {false, "unknown command", "unknown command"};
    EXPECT_EQ(spec->kind, CommandKind::Sync);
    CommandContext ctx{host_, "main"};
    try {
      // Args is given a pointer to this function's own copy of the arguments, which stays alive
      // for the whole handler call.
      CommandReply reply = spec->handler(Args(name, &args), ctx);
      return {true, reply.value(), reply.text()};
    } catch (const ArgError& e) {
      // The message for a bad argument names the command, so the name is added here, outside the
      // exception.
      return {false, argument_error_text(e, name), argument_error_text(e, name)};
    } catch (const AppError& e) {
      return {false, e.text(), e.text()};
    }
  }
  std::string root() const { return dir_.path().string(); }

  HostContext host_;
  CommandTable table_;
  test::TempDir dir_;
};

TEST_F(SourceCommands, ReadAndValidate) {
  Reply file =
      call("read_source_file_command", {{"sourcePath", root()}, {"filePath", "src/main.rs"}});
  ASSERT_TRUE(file.ok) << file.value;
  EXPECT_EQ(file.value["totalLines"], 2);
  EXPECT_EQ(file.value["symbols"][0]["name"], "main");
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(file.text.rfind(R"({"path":"src/main.rs","totalLines":2,"content":)", 0), 0u)
      << file.text;
  EXPECT_NE(file.text.find(R"("symbols":[{"name":"main","kind":)"), std::string::npos) << file.text;

  Reply missing =
      call("read_source_file_command", {{"sourcePath", root()}, {"filePath", "nope.rs"}});
  EXPECT_EQ(missing.value, "File not found: nope.rs");

  Reply keys = call("validate_key_files_command",
                    {{"sourcePath", root()}, {"keyFiles", {"src/main.rs", "x.rs"}}});
  EXPECT_EQ(keys.text, R"({"valid":["src/main.rs"],"invalid":["x.rs"]})");

  // A NUL never cuts a path short into the name of another file.
  const std::string cut("src/main.rs\0.txt", 16);
  // The string was built with an explicit length of 16, because a plain literal would end at the
  // NUL. Read as a C string it would be "src/main.rs", a file that exists, so a cut path would
  // wrongly come back as valid.
  Reply cut_keys =
      call("validate_key_files_command", {{"sourcePath", root()}, {"keyFiles", {cut}}});
  EXPECT_EQ(cut_keys.value["invalid"], Json::array({cut}));
  Reply cut_file = call("read_source_file_command", {{"sourcePath", root()}, {"filePath", cut}});
  EXPECT_EQ(cut_file.value, "File not found: " + cut);

  Reply facts = call("validate_chapter_facts_command",
                     {{"sourcePath", root()}, {"chapterMarkdown", "See [FACT:src/main.rs:1-2]."}});
  EXPECT_EQ(facts.value["valid"].size(), 1u);
}

TEST_F(SourceCommands, SnippetRanges) {
  // The bounds are JSON values and not integers, so that a row can also hold a negative number or
  // a fraction.
  struct Row {
    Json start, end;
    std::string reply_or_error;
  };
  const std::string prefix = "invalid args `endLine` for command `read_source_snippet_command`: ";
  const std::vector<Row> rows{
      {1, 2,
       R"({"path":"src/main.rs","startLine":1,"endLine":2,"content":"fn main() {\n}","language":"rust"})"},
      {0, 1,
       R"({"path":"src/main.rs","startLine":0,"endLine":1,"content":"fn main() {","language":"rust"})"},
      {2, 1, R"({"path":"src/main.rs","startLine":2,"endLine":1,"content":"}","language":"rust"})"},
      {2, 99,
       R"({"path":"src/main.rs","startLine":2,"endLine":2,"content":"}","language":"rust"})"},
      {3, 3, "Invalid start line: 3"},
      {1, -1, prefix + "invalid value: integer `-1`, expected u32"},
      {1, 1.5, prefix + "invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& r : rows) {
    Reply reply = call("read_source_snippet_command", {{"sourcePath", root()},
                                                       {"filePath", "src/main.rs"},
                                                       {"startLine", r.start},
                                                       {"endLine", r.end}});
    // The raw reply text: its keys come in their declared order.
    EXPECT_EQ(reply.text, r.reply_or_error) << r.start << "-" << r.end;
  }
  // The end line is required; there is no default that reads to the end of the file.
  Reply no_end = call("read_source_snippet_command",
                      {{"sourcePath", root()}, {"filePath", "src/main.rs"}, {"startLine", 1}});
  EXPECT_FALSE(no_end.ok);
  Reply escaping = call(
      "read_source_snippet_command",
      {{"sourcePath", root()}, {"filePath", "../elsewhere.rs"}, {"startLine", 1}, {"endLine", 1}});
  EXPECT_EQ(escaping.value, "File not found: ../elsewhere.rs");
}

TEST_F(SourceCommands, SliceBudgetArgument) {
  // This text is plain ASCII, so its size in bytes is also its number of characters and can serve
  // as an exact budget.
  const std::string whole = "### File: src/main.rs (1-2)\n```\nL1: fn main() {\nL2: }\n```";
  const std::string omitted = "### File: src/main.rs\n> 已省略：超出本章源码 Token 预算";
  struct Row {
    Json max_chars;  // a discarded value stands for an absent key
    bool ok;
    std::string content_or_error;
  };
  const std::string prefix =
      "invalid args `maxChars` for command `slice_chapter_sources_command`: ";
  // The limit is inclusive: a budget equal to the block keeps it, one less replaces it with the
  // note that it was left out. Null and an absent key both mean no limit, but 0 is a real limit.
  // The note appears even then, so a reply can be longer than its budget. The largest 64-bit value
  // must pass without turning negative.
  const std::vector<Row> rows{
      {Json(Json::value_t::discarded), true, whole},
      {nullptr, true, whole},
      {0, true, omitted},
      {whole.size(), true, whole},
      {Json(whole.size() - 1), true, omitted},
      {Json(18446744073709551615ull), true, whole},
      {-1, false, prefix + "invalid value: integer `-1`, expected u64"},
      {1.5, false, prefix + "invalid type: floating point `1.5`, expected u64"},
      {"100", false, prefix + "invalid type: string, expected u64"},
  };
  for (const auto& r : rows) {
    Json args{{"sourcePath", root()}, {"keyFiles", {"src/main.rs"}}};
    // Leaving the key out is a different input from setting it to null, so the discarded value
    // must never reach the arguments.
    if (!r.max_chars.is_discarded()) args["maxChars"] = r.max_chars;
    Reply reply = call("slice_chapter_sources_command", args);
    ASSERT_EQ(reply.ok, r.ok) << args << " " << reply.value;
    // A success is an object with the slice under "content", while a failure is the message
    // itself.
    EXPECT_EQ(r.ok ? reply.value["content"] : reply.value, r.content_or_error) << args;
  }
  // The root names a file here, and it is refused even though the list of key files is empty.
  Reply not_dir = call("slice_chapter_sources_command",
                       {{"sourcePath", root() + "/src/main.rs"}, {"keyFiles", Json::array()}});
  EXPECT_EQ(not_dir.value, "Not a directory: " + root() + "/src/main.rs");
  // A lone string is not taken as a list of one.
  Reply bad_keys =
      call("slice_chapter_sources_command", {{"sourcePath", root()}, {"keyFiles", "src/main.rs"}});
  EXPECT_FALSE(bad_keys.ok);
}

}  // namespace
}  // namespace qv
