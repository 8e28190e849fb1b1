/*
 * Checks how Args turns the JSON arguments of a command call into typed values, and the exact text
 * a caller gets when that fails. A failed read throws an ArgError with a key and a reason, and
 * argument_error_text joins these with the command name. The first test compares whole texts
 * through arg_error; the other two look at the thrown error itself, for a call without JSON
 * arguments and for a record whose reader reports its own error.
 */
#include <gtest/gtest.h>

#include "lib/command.h"
#include "lib/dispatcher.h"

namespace qv {
namespace {

// Reads one argument with `read` and returns the argument-error text, or
// "ok" when it reads.
template <class F>
std::string arg_error(const char* args_json, F read, const char* command = "load_book_command") {
  Json args = Json::parse(args_json);
  // Args gets a pointer, so the parsed object must live as long as the reads do.
  Args a(command, &args);
  try {
    // The value read is dropped; just success or the error text counts. An exception other than
    // ArgError leaves the helper and fails the test.
    read(a);
    return "ok";
  } catch (const ArgError& e) {
    return argument_error_text(e, command);
  }
}

TEST(Args, ErrorTexts) {
  auto text = [](const Args& a) { a.text("bookPath"); };
  auto whole = [](const Args& a) { a.whole("order"); };
  auto opt_text = [](const Args& a) { a.opt_text("bookPath"); };
  auto boolean = [](const Args& a) { a.boolean("flag"); };
  auto list = [](const Args& a) { a.text_list("keyFiles"); };
  auto integer = [](const Args& a) { a.integer("durationMs"); };
  auto number = [](const Args& a) { a.number("userX"); };

  EXPECT_EQ(arg_error("{}", text),
            "invalid args `bookPath` for command `load_book_command`: command load_book_command "
            "missing required key bookPath");
  // A required key that is present but null is a type error, worded differently from the missing
  // key above.
  EXPECT_EQ(arg_error(R"({"bookPath":null})", text),
            "invalid args `bookPath` for command `load_book_command`: invalid type: null, "
            "expected a string");
  EXPECT_EQ(arg_error(R"({"bookPath":5})", text),
            "invalid args `bookPath` for command `load_book_command`: invalid type: integer "
            "`5`, expected a string");
  // A negative integer has the right type but lies out of range, hence "invalid value" and not
  // "invalid type".
  EXPECT_EQ(arg_error(R"({"order":-1})", whole, "save_chapter_command"),
            "invalid args `order` for command `save_chapter_command`: invalid value: integer "
            "`-1`, expected u32");
  // 4294967296 is 2^32, one more than a u32 holds. The largest accepted value, 4294967295, is
  // checked below.
  EXPECT_EQ(arg_error(R"({"order":4294967296})", whole, "save_chapter_command"),
            "invalid args `order` for command `save_chapter_command`: invalid value: integer "
            "`4294967296`, expected u32");
  EXPECT_EQ(arg_error(R"({"order":1.5})", whole, "c"),
            "invalid args `order` for command `c`: invalid type: floating point `1.5`, expected u32");
  // Text is not converted to a number, even when it spells one.
  EXPECT_EQ(arg_error(R"({"order":"3"})", whole, "c"),
            "invalid args `order` for command `c`: invalid type: string, expected u32");
  EXPECT_EQ(arg_error(R"({"order":4294967295})", whole), "ok");
  EXPECT_EQ(arg_error(R"({"flag":"true"})", boolean, "c"),
            "invalid args `flag` for command `c`: invalid type: string, expected a boolean");
  // A bad element is reported under the key of the list, without its position.
  EXPECT_EQ(arg_error(R"({"keyFiles":["a",1]})", list, "c"),
            "invalid args `keyFiles` for command `c`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(arg_error(R"({"keyFiles":{}})", list, "c"),
            "invalid args `keyFiles` for command `c`: invalid type: map, expected a sequence");
  // A floating point number is refused for an integer even when its value is whole. The reverse is
  // allowed: number accepts the integer 3 below.
  EXPECT_EQ(arg_error(R"({"durationMs":1.0})", integer, "c"),
            "invalid args `durationMs` for command `c`: invalid type: floating point `1.0`, "
            "expected i64");
  EXPECT_EQ(arg_error(R"({"userX":3})", number), "ok");

  // Optional kinds: missing and null are "none"; a wrong type is still an error.
  EXPECT_EQ(arg_error("{}", opt_text), "ok");
  EXPECT_EQ(arg_error(R"({"bookPath":null})", opt_text), "ok");
  EXPECT_EQ(arg_error(R"({"bookPath":true})", opt_text),
            "invalid args `bookPath` for command `load_book_command`: invalid type: boolean "
            "`true`, expected a string");
}

TEST(Args, BytesPayloadAndAnyJson) {
  // The null pointer stands for a call whose payload was bytes, so there are no keys to look up
  // and the reason says so.
  Args bytes("save_chapter_command", nullptr);
  try {
    bytes.text("bookPath");
    // Reached when nothing was thrown; without it the test would pass silently.
    FAIL();
  } catch (const ArgError& e) {
    EXPECT_EQ(e.reason,
              "command save_chapter_command expected a value for key bookPath but the IPC call "
              "used a bytes payload");
  }
  Json args = Json::parse(R"({"state":null,"x":[1,{"b":2}]})");
  Args a("c", &args);
  // any tells null from absent: a null value is returned as null, while a missing key throws, as
  // the last check shows.
  EXPECT_TRUE(a.any("state").is_null());
  EXPECT_EQ(a.json_list("x"), Json::parse(R"([1,{"b":2}])"));
  EXPECT_THROW(a.any("missing"), ArgError);
}

TEST(Args, RecordsReportTheirFieldErrorsUnderTheKey) {
  Json args = Json::parse(R"({"note":{"id":1}})");
  Args a("save_book_note_command", &args);
  auto read = [](const Json& v) -> std::string {
    // The reader knows nothing of the key it is read under, so its RecordError carries a reason
    // alone. record adds the key and throws an ArgError.
    if (!v.at("id").is_string()) throw RecordError{"invalid type: integer `1`, expected a string"};
    return v.at("id").get<std::string>();
  };
  try {
    a.record("note", read);
    FAIL();
  } catch (const ArgError& e) {
    // The key is that of the whole record, "note", and not the field "id" that was wrong.
    EXPECT_EQ(e.key, "note");
    EXPECT_EQ(e.reason, "invalid type: integer `1`, expected a string");
  }
}

}  // namespace
}  // namespace qv
