// Strict readers and a declared-order writer for records the host stores as
// JSON files (the knowledge index, the explanation store).
//
// Reading feeds the parser's events straight into the record structs and is
// strict the way stored records must be: a key given twice in one object, a
// field of the wrong JSON type, a fraction or a negative number where a whole
// number belongs, nesting deeper than 128 levels and text after the value are
// all errors, reported with the line and column where the reader stopped.
// Files are parsed first with simdjson (large indexes load in a fraction of
// the time); a document it refuses, or whose records do not fit, is read again
// by nlohmann's SAX parser, which words the error and finds its place.
// Keys a record does not define are skipped. A record may also be given as an
// array holding all of its fields in declared order.
//
// Writing produces exactly the pretty form of `to_pretty_json` (two spaces per
// level, empty containers as "[]" and "{}"), but with the keys in the order the
// writer is given them.
//
// Everything here is plain and keeps no state between calls; any thread may
// use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace qv {

// One scalar as the parser reports it.
struct JsonScalar {
  enum class Type { Null, Boolean, Integer, Unsigned, Float, String };
  Type type = Type::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_value = 0;
  double floating = 0;
  // String: the text. Float: its lexeme. Valid only while the sink takes it.
  std::string_view text;
  // The text as a string the sink may take over (moved from), when the
  // parser holds it as one; else null.
  std::string* owned = nullptr;
};

// A value that a record reader refuses, worded like "missing field `kind`",
// "duplicate field `id`" or "invalid type: floating point `2.5`, expected u32".
struct JsonRecordFault {
  std::string reason;
};

// "invalid type: {what the value is}, expected {expected}".
JsonRecordFault json_type_fault(const JsonScalar& value, std::string_view expected);

// A record that could not be read from an in-memory JSON value (a command
// argument, a settings entry), worded like "missing field `title`" or
// "invalid type: null, expected a string".
struct RecordError {
  std::string reason;
};

// "invalid type: {what the value is}, expected {expected}".
RecordError record_type_error(const Json& value, std::string_view expected);

// Receives the content of one array or object: for an object, each member's
// key and then its value; for an array, each element.
class JsonContainerSink {
 public:
  virtual ~JsonContainerSink() = default;
  virtual void key(std::string_view key) { (void)key; }
  // For an array whose length the reader knows before its elements: the
  // number of elements to come.
  virtual void size_hint(size_t count) { (void)count; }
  virtual void scalar(JsonScalar& value) = 0;
  // The next value is an array or an object; answers the sink for its content.
  virtual std::unique_ptr<JsonContainerSink> open(bool object) = 0;
  virtual void close() {}
};

// Skips whatever it is given.
class JsonSkipSink : public JsonContainerSink {
 public:
  void scalar(JsonScalar&) override {}
  std::unique_ptr<JsonContainerSink> open(bool) override {
    return std::make_unique<JsonSkipSink>();
  }
};

// One field of a record type T: its key, whether it must be present, and how
// a value is stored into it. `scalar` or `open` is null when the field takes
// no scalar or no container.
template <class T>
struct JsonField {
  std::string_view key;
  bool required = true;
  const char* expected = "";
  void (*scalar)(T&, JsonScalar&) = nullptr;
  std::unique_ptr<JsonContainerSink> (*open)(T&, bool object) = nullptr;
};

// Every record type read by these functions names its fields, in declared
// order, by specialising this template:
//   template <> struct JsonRecord<Foo> {
//     static const std::vector<JsonField<Foo>>& fields();
//   };
template <class T>
struct JsonRecord;

namespace json_detail {

std::string take_text(JsonScalar& v, std::string_view expected = "a string");
JsonRecordFault duplicate_field(std::string_view key);
uint32_t take_u32(const JsonScalar& v);
JsonRecordFault container_fault(bool object, std::string_view expected);

template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Owner = C;
  using Value = V;
};

template <class T>
class RecordSink : public JsonContainerSink {
 public:
  RecordSink(T& target, bool array_form)
      : target_(target), fields_(JsonRecord<T>::fields()), array_form_(array_form) {}

  void key(std::string_view key) override {
    // Keys mostly come in declared order: the search starts after the field
    // found last.
    const size_t n = fields_.size();
    const size_t start = next_key_ < n ? next_key_ : 0;
    current_ = -1;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = start + k < n ? start + k : start + k - n;
      if (fields_[i].key == key) {
        current_ = static_cast<int>(i);
        next_key_ = i + 1;
        break;
      }
    }
    if (current_ >= 0) {
      if (seen_[current_]) throw duplicate_field(key);
      return;
    }
    for (const auto& k : unknown_keys_) {
      if (k == key) throw duplicate_field(key);
    }
    unknown_keys_.emplace_back(key);
  }

  void scalar(JsonScalar& v) override {
    const JsonField<T>* f = next_field();
    if (!f) return;
    if (!f->scalar) throw json_type_fault(v, f->expected);
    f->scalar(target_, v);
  }

  std::unique_ptr<JsonContainerSink> open(bool object) override {
    const JsonField<T>* f = next_field();
    if (!f) return std::make_unique<JsonSkipSink>();
    if (!f->open) throw container_fault(object, f->expected);
    return f->open(target_, object);
  }

  void close() override {
    if (array_form_) {
      if (element_ < fields_.size()) {
        throw JsonRecordFault{"invalid length " + std::to_string(element_) + ", expected " +
                              std::to_string(fields_.size()) + " elements"};
      }
      return;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && !seen_[i]) {
        throw JsonRecordFault{"missing field `" + std::string(fields_[i].key) + "`"};
      }
    }
  }

 private:
  // The field the next value belongs to, or null for an unknown key.
  const JsonField<T>* next_field() {
    if (array_form_) {
      if (element_ >= fields_.size()) {
        throw JsonRecordFault{"invalid length " + std::to_string(element_ + 1) + ", expected " +
                              std::to_string(fields_.size()) + " elements"};
      }
      seen_[element_] = true;
      return &fields_[element_++];
    }
    if (current_ < 0) return nullptr;
    seen_[current_] = true;
    return &fields_[current_];
  }

  T& target_;
  const std::vector<JsonField<T>>& fields_;
  bool array_form_;
  size_t element_ = 0;
  int current_ = -1;
  size_t next_key_ = 0;
  bool seen_[32] = {};
  std::vector<std::string> unknown_keys_;
};

template <class T>
std::unique_ptr<JsonContainerSink> open_record(T& target, bool object) {
  return std::make_unique<RecordSink<T>>(target, !object);
}

template <class R>
class RecordListSink : public JsonContainerSink {
 public:
  explicit RecordListSink(std::vector<R>& out) : out_(out) {}
  void size_hint(size_t count) override { out_.reserve(out_.size() + count); }
  void scalar(JsonScalar& v) override { throw json_type_fault(v, "a record"); }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    out_.emplace_back();
    return open_record(out_.back(), object);
  }

 private:
  std::vector<R>& out_;
};

class TextListSink : public JsonContainerSink {
 public:
  explicit TextListSink(std::vector<std::string>& out) : out_(out) {}
  void size_hint(size_t count) override { out_.reserve(out_.size() + count); }
  void scalar(JsonScalar& v) override { out_.push_back(take_text(v)); }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    throw container_fault(object, "a string");
  }

 private:
  std::vector<std::string>& out_;
};

// Checks a list of texts as TextListSink reads it and keeps only how many
// there are.
class TextCountSink : public JsonContainerSink {
 public:
  explicit TextCountSink(uint32_t& count) : count_(count) {}
  void scalar(JsonScalar& v) override {
    if (v.type != JsonScalar::Type::String) throw json_type_fault(v, "a string");
    ++count_;
  }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    throw container_fault(object, "a string");
  }

 private:
  uint32_t& count_;
};

// The sink of a whole document: one record.
template <class T>
class RootSink : public JsonContainerSink {
 public:
  explicit RootSink(T& target) : target_(target) {}
  void scalar(JsonScalar& v) override { throw json_type_fault(v, "a record"); }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    return open_record(target_, object);
  }

 private:
  T& target_;
};

// Parses one JSON document from `text` into `root`, arrays and objects nested
// at most `max_depth` levels deep. Throws JsonParseError with the position
// where the reader stopped.
void parse_json_into(std::string_view text, JsonContainerSink& root, int max_depth = kJsonMaxDepth);

// The same with a much faster parser that cannot tell where a fault lies:
// answers false, with `root` partly filled, on any fault (the caller then
// parses again with parse_json_into for the exact error). `padded`: the
// kJsonReadPadding bytes past the text's end may be read (of any value), which
// spares the parser a copy of the text.
constexpr size_t kJsonReadPadding = 64;
bool parse_json_fast_into(std::string_view text, JsonContainerSink& root, bool padded = false);

// Feeds an in-memory value to `root` as the parser would. Throws
// JsonRecordFault.
void replay_json_into(const Json& value, JsonContainerSink& root);

}  // namespace json_detail

// Field makers, for the tables of JsonRecord specialisations. `Member` is a
// pointer to the field's data member.
namespace json_field {

template <auto Member>
auto text(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  return JsonField<T>{key, true, "a string",
                      [](T& t, JsonScalar& v) { t.*Member = json_detail::take_text(v); }, nullptr};
}

// Missing or null reads as absent.
template <auto Member>
auto opt_text(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  return JsonField<T>{key, false, "a string",
                      [](T& t, JsonScalar& v) {
                        if (v.type == JsonScalar::Type::Null) {
                          t.*Member = std::nullopt;
                        } else {
                          t.*Member = json_detail::take_text(v);
                        }
                      },
                      nullptr};
}

// A text that is checked as `text` checks it but not kept.
template <class T>
JsonField<T> checked_text(std::string_view key) {
  return JsonField<T>{key, true, "a string",
                      [](T&, JsonScalar& v) {
                        if (v.type != JsonScalar::Type::String) {
                          throw json_type_fault(v, "a string");
                        }
                      },
                      nullptr};
}

// The same for `opt_text`: missing or null is allowed.
template <class T>
JsonField<T> checked_opt_text(std::string_view key) {
  return JsonField<T>{
      key, false, "a string",
      [](T&, JsonScalar& v) {
        if (v.type != JsonScalar::Type::Null && v.type != JsonScalar::Type::String) {
          throw json_type_fault(v, "a string");
        }
      },
      nullptr};
}

// A whole number from 0 to 4294967295.
template <auto Member>
auto u32(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  return JsonField<T>{key, true, "u32",
                      [](T& t, JsonScalar& v) { t.*Member = json_detail::take_u32(v); }, nullptr};
}

template <auto Member>
auto opt_u32(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  return JsonField<T>{key, false, "u32",
                      [](T& t, JsonScalar& v) {
                        if (v.type == JsonScalar::Type::Null) {
                          t.*Member = std::nullopt;
                        } else {
                          t.*Member = json_detail::take_u32(v);
                        }
                      },
                      nullptr};
}

template <auto Member>
auto text_list(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  return JsonField<T>{key, true, "a sequence", nullptr,
                      [](T& t, bool object) -> std::unique_ptr<JsonContainerSink> {
                        if (object) throw json_detail::container_fault(object, "a sequence");
                        return std::make_unique<json_detail::TextListSink>(t.*Member);
                      }};
}

// A list checked as `text_list` checks it, of which only the length is kept.
template <auto Member>
auto text_list_count(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  return JsonField<T>{key, true, "a sequence", nullptr,
                      [](T& t, bool object) -> std::unique_ptr<JsonContainerSink> {
                        if (object) throw json_detail::container_fault(object, "a sequence");
                        t.*Member = 0;
                        return std::make_unique<json_detail::TextCountSink>(t.*Member);
                      }};
}

// A list of records of a type with its own JsonRecord specialisation.
template <auto Member>
auto record_list(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  using R = typename json_detail::MemberOf<decltype(Member)>::Value::value_type;
  return JsonField<T>{key, true, "a sequence", nullptr,
                      [](T& t, bool object) -> std::unique_ptr<JsonContainerSink> {
                        if (object) throw json_detail::container_fault(object, "a sequence");
                        return std::make_unique<json_detail::RecordListSink<R>>(t.*Member);
                      }};
}

// The same, optional: missing or null reads as absent.
template <auto Member>
auto opt_record_list(std::string_view key) {
  using T = typename json_detail::MemberOf<decltype(Member)>::Owner;
  using R = typename json_detail::MemberOf<decltype(Member)>::Value::value_type::value_type;
  return JsonField<T>{key, false, "a sequence",
                      [](T& t, JsonScalar& v) {
                        if (v.type != JsonScalar::Type::Null)
                          throw json_type_fault(v, "a sequence");
                        t.*Member = std::nullopt;
                      },
                      [](T& t, bool object) -> std::unique_ptr<JsonContainerSink> {
                        if (object) throw json_detail::container_fault(object, "a sequence");
                        auto& list = (t.*Member).emplace();
                        return std::make_unique<json_detail::RecordListSink<R>>(list);
                      }};
}

}  // namespace json_field

// Parses JSON text as one record. Throws JsonParseError. `padded` as for
// parse_json_fast_into.
template <class T>
T parse_json_record(std::string_view text, bool padded = false) {
  {
    T out{};
    json_detail::RootSink<T> root(out);
    if (json_detail::parse_json_fast_into(text, root, padded)) return out;
  }
  // Parsed again by the reader that can name the fault and its place.
  T out{};
  json_detail::RootSink<T> root(out);
  json_detail::parse_json_into(text, root);
  return out;
}

// Parses the text read_json_file_text gave of `path` as one record; a parse or
// record fault fails with "Failed to parse JSON file {}: {} (line {} col {})".
template <class T>
T parse_json_record_file(const std::filesystem::path& path, const std::string& text) {
  try {
    return parse_json_record<T>(text,
                                text.capacity() - text.size() >= json_detail::kJsonReadPadding);
  } catch (const JsonParseError& e) {
    throw json_file_error(path, e);
  }
}

// Reads a file as read_json_file does (IO errors, "File is empty: {}") and
// parses it as parse_json_record_file does.
template <class T>
T read_json_record_file(const std::filesystem::path& path) {
  return parse_json_record_file<T>(path, read_json_file_text(path));
}

// Reads an in-memory value (a command argument) as one record. Throws
// JsonRecordFault.
template <class T>
T json_to_record(const Json& value) {
  T out{};
  json_detail::RootSink<T> root(out);
  json_detail::replay_json_into(value, root);
  return out;
}

// Writes pretty JSON in the order it is given: the layout of to_pretty_json
// (two spaces per level, every member and element on a line of its own, empty
// containers as "[]" and "{}", no final newline, only '"', '\\' and control
// characters escaped). Texts must be valid UTF-8, else AppError::Json.
// A compact writer writes the library's compact form instead: no line breaks,
// no spaces between members or after a key's colon.
class JsonPrettyWriter {
 public:
  JsonPrettyWriter() = default;
  explicit JsonPrettyWriter(bool compact) : compact_(compact) {}
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view key);
  void string(std::string_view text);
  void number(uint64_t n);
  void null();

  // Shorthands for one member.
  void member(std::string_view k, std::string_view text) {
    key(k);
    string(text);
  }
  void member(std::string_view k, uint64_t n) {
    key(k);
    number(n);
  }
  void member(std::string_view k, const std::vector<std::string>& texts);

  std::string take() { return std::move(out_); }
  void reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline_indent();
  std::string out_;
  std::vector<bool> has_items_;
  bool after_key_ = false;
  bool compact_ = false;
};

// Appends `text` as a JSON string literal, byte for byte as nlohmann's compact
// writer does ('"', '\\' and control characters escaped, the rest as it
// stands). Throws AppError::Json, worded as nlohmann words it, for invalid
// UTF-8 (`out` left as it was).
void append_json_string(std::string& out, std::string_view text);

// The same for text the caller has already found to be valid UTF-8 (a file
// read and checked as text): it is escaped without being checked again.
void append_valid_json_string(std::string& out, std::string_view text);

}  // namespace qv
