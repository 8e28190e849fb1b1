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

TEST(JsonPrettyWriter, MatchesThePrettyForm) {
  Json value = Json::parse(R"({
    "a": [], "b": {}, "c": [[], {}, [1, [2]], {"x": null}],
    "d": "quote \" backslash \\ slash / tab \t nl \n cr \r bell \u0007 del \u007f 中文 🙂",
    "e": [{"k": 4294967296}, "s"]})");
  JsonPrettyWriter w;
  write_value(w, value);
  EXPECT_EQ(w.take(), to_pretty_json(value));

  JsonPrettyWriter bad;
  EXPECT_THROW(bad.string("\xC0\xAF"), AppError);
}

}  // namespace
}  // namespace qv
