// The declared-order writer lays JSON out exactly as the generic pretty form.
#include "common/json_record.h"

#include <gtest/gtest.h>

#include "common/app_error.h"

namespace qv {
namespace {

// Writes a generic value through the writer, members in the value's (sorted)
// order.
void write_value(JsonPrettyWriter& w, const Json& v) {
  if (v.is_object()) {
    w.begin_object();
    for (const auto& [k, member] : v.items()) {
      w.key(k);
      write_value(w, member);
    }
    w.end_object();
  } else if (v.is_array()) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if (v.is_string()) {
    w.string(v.get<std::string>());
  } else if (v.is_null()) {
    w.null();
  } else {
    w.number(v.get<uint64_t>());
  }
}

TEST(JsonPrettyWriter, MatchesThePrettyAndCompactForms) {
  Json value = Json::parse(R"({
    "a": [], "b": {}, "c": [[], {}, [1, [2]], {"x": null}],
    "d": "quote \" backslash \\ slash / tab \t nl \n cr \r bell \u0007 del \u007f 中文 🙂",
    "e": [{"k": 4294967296}, "s"]})");
  JsonPrettyWriter w;
  write_value(w, value);
  EXPECT_EQ(w.take(), to_pretty_json(value));
  JsonPrettyWriter compact(true);
  write_value(compact, value);
  EXPECT_EQ(compact.take(), value.dump(-1, ' ', false, Json::error_handler_t::strict));

  JsonPrettyWriter bad;
  EXPECT_THROW(bad.string("\xC0\xAF"), AppError);
}

TEST(AppendJsonString, WritesWhatTheLibraryWrites) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii.push_back(static_cast<char>(c));
  const std::string texts[] = {
      "",
      every_ascii,
      "\"\"\\\\",  // escapes side by side
      "ends in a control\x1F",
      "\x7F del, \xC3\xA9 two bytes, \xE4\xB8\xAD three, \xF0\x9F\x99\x82 four, "
      "\xE2\x80\xA8 line separator",
      "line one\nline two\r\n\ttabbed \"quoted\" C:\\path\\",
  };
  for (const std::string& text : texts) {
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out, "[" + Json(text).dump(-1, ' ', false, Json::error_handler_t::strict)) << text;
  }
  // Each character to escape at every place of a longer text (which is tested
  // many bytes at a time, in blocks and then the rest), beside bytes just
  // above and below the ones that need escaping and beside multi-byte
  // characters.
  auto filler = [](size_t n) {
    const std::string bytes = " !#[]\x7F~";
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(bytes[i % bytes.size()]);
    return out;
  };
  for (const char escaped : {'\0', '\x01', '\x1F', '"', '\\', '\n'}) {
    for (size_t at = 0; at <= 140; ++at) {
      const std::string text = filler(at) + escaped + "\xC3\xA9\xE4\xB8\xAD" + filler(at % 9) +
                               (at % 3 == 0 ? std::string(1, escaped) : "") + "\xE4\xB8\xAD" +
                               filler(8);
      std::string out;
      append_json_string(out, text);
      ASSERT_EQ(out, Json(text).dump(-1, ' ', false, Json::error_handler_t::strict))
          << int(escaped) << " at " << at;
    }
  }

  // Text that is not UTF-8 fails as the library fails, naming the byte, and
  // leaves what was written before alone.
  const std::string invalid[] = {
      "\x80 lone continuation",          "overlong \xC0\xAF",  "surrogate \xED\xA0\x80",
      "past U+10FFFF \xF4\x90\x80\x80",  "cut short \xE4\xB8", "\xFF",
      std::string("nul\0then \xFE", 10),
  };
  for (const std::string& text : invalid) {
    std::string library_fault;
    try {
      (void)Json(text).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
      library_fault = e.what();
    }
    ASSERT_FALSE(library_fault.empty()) << text;
    std::string out = "[";
    try {
      append_json_string(out, text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Json);
      EXPECT_EQ(e.detail(), library_fault);
    }
    EXPECT_EQ(out, "[");
  }
}

}  // namespace
}  // namespace qv
