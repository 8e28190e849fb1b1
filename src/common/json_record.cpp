#include "common/json_record.h"

#include <simdjson.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <iterator>
#include <mutex>

#include "common/app_error.h"
#include "common/json_cursor.h"
#include "common/text.h"

namespace qv {

namespace {

std::string describe(const JsonScalar& v) {
  switch (v.type) {
    case JsonScalar::Type::Null:
      return "null";
    case JsonScalar::Type::Boolean:
      return v.boolean ? "boolean `true`" : "boolean `false`";
    case JsonScalar::Type::Integer:
      return "integer `" + std::to_string(v.integer) + "`";
    case JsonScalar::Type::Unsigned:
      return "integer `" + std::to_string(v.unsigned_value) + "`";
    case JsonScalar::Type::Float:
      return "floating point `" + std::string(v.text) + "`";
    // A text is never repeated: it may be a key given in the wrong field.
    case JsonScalar::Type::String:
      return "string";
  }
  return "a value";
}

// Counts the characters the parser has taken, so that a fault found by a
// record sink can name the place where reading stopped.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  size_t* taken = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    ++*taken;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return at == o.at; }
  bool operator!=(const CountingIterator& o) const { return at != o.at; }
};

// The SAX handler: hands every event to the sink of the innermost open
// container.
class SaxToSinks {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  SaxToSinks(std::string_view text, const size_t& taken, JsonContainerSink& root, int max_depth)
      : text_(text), taken_(taken), root_(root), max_depth_(max_depth) {}

  bool null() { return put(JsonScalar{}); }
  bool boolean(bool b) {
    JsonScalar v;
    v.type = JsonScalar::Type::Boolean;
    v.boolean = b;
    return put(v);
  }
  bool number_integer(number_integer_t n) {
    JsonScalar v;
    v.type = JsonScalar::Type::Integer;
    v.integer = n;
    return put(v);
  }
  bool number_unsigned(number_unsigned_t n) {
    JsonScalar v;
    v.type = JsonScalar::Type::Unsigned;
    v.unsigned_value = n;
    return put(v);
  }
  bool number_float(number_float_t d, const string_t& lexeme) {
    JsonScalar v;
    v.type = JsonScalar::Type::Float;
    v.floating = d;
    v.text = lexeme;
    return put(v);
  }
  bool string(string_t& s) {
    JsonScalar v;
    v.type = JsonScalar::Type::String;
    v.text = s;
    v.owned = &s;
    return put(v);
  }
  bool binary(binary_t&) { return true; }  // never produced by the JSON reader
  bool start_object(std::size_t) { return start(true); }
  bool start_array(std::size_t) { return start(false); }
  bool key(string_t& k) {
    stack_.back()->key(k);
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    throw json_error_at(text_, position > 0 ? position - 1 : 0, json_fault_description(e.what()));
  }

 private:
  JsonContainerSink& top() { return stack_.empty() ? root_ : *stack_.back(); }
  bool put(JsonScalar v) {
    top().scalar(v);
    return true;
  }
  bool start(bool object) {
    if (stack_.size() >= static_cast<size_t>(max_depth_)) {
      throw json_error_at(text_, taken_ > 0 ? taken_ - 1 : 0, "recursion limit exceeded");
    }
    auto sink = top().open(object);
    stack_.push_back(std::move(sink));
    return true;
  }
  bool end() {
    stack_.back()->close();
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const size_t& taken_;
  JsonContainerSink& root_;
  int max_depth_;
  std::vector<std::unique_ptr<JsonContainerSink>> stack_;
};

// Builds a generic value: `into` is the root (null until the value comes) or
// an array or object being filled. A key given twice in one object is refused.
class JsonTreeSink : public JsonContainerSink {
 public:
  explicit JsonTreeSink(Json& into) : into_(into) {}

  void key(std::string_view key) override {
    auto [at, added] = into_.get_ref<Json::object_t&>().try_emplace(std::string(key));
    if (!added) throw json_detail::duplicate_field(key);
    slot_ = &at->second;
  }
  void scalar(JsonScalar& v) override {
    Json& at = place();
    switch (v.type) {
      case JsonScalar::Type::Null:
        break;
      case JsonScalar::Type::Boolean:
        at = v.boolean;
        break;
      case JsonScalar::Type::Integer:
        at = v.integer;
        break;
      case JsonScalar::Type::Unsigned:
        at = v.unsigned_value;
        break;
      case JsonScalar::Type::Float:
        at = v.floating;
        break;
      case JsonScalar::Type::String:
        if (v.owned) {
          at = std::move(*v.owned);
        } else {
          at = std::string(v.text);
        }
        break;
    }
  }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    Json& at = place();
    at = object ? Json::object() : Json::array();
    return std::make_unique<JsonTreeSink>(at);
  }

 private:
  // Where the next value goes: a new element, the slot of the last key, or
  // the root itself.
  Json& place() {
    if (into_.is_array()) return into_.emplace_back();
    if (into_.is_object()) return *slot_;
    return into_;
  }

  Json& into_;
  Json* slot_ = nullptr;
};

void replay_value(const Json& value, JsonContainerSink& into) {
  JsonScalar v;
  std::string text;
  switch (value.type()) {
    case Json::value_t::object: {
      auto sink = into.open(true);
      for (const auto& [k, member] : value.items()) {
        sink->key(k);
        replay_value(member, *sink);
      }
      sink->close();
      return;
    }
    case Json::value_t::array: {
      auto sink = into.open(false);
      for (const auto& element : value) replay_value(element, *sink);
      sink->close();
      return;
    }
    case Json::value_t::boolean:
      v.type = JsonScalar::Type::Boolean;
      v.boolean = value.get<bool>();
      break;
    case Json::value_t::number_integer:
      v.type = JsonScalar::Type::Integer;
      v.integer = value.get<int64_t>();
      break;
    case Json::value_t::number_unsigned:
      v.type = JsonScalar::Type::Unsigned;
      v.unsigned_value = value.get<uint64_t>();
      break;
    case Json::value_t::number_float:
      v.type = JsonScalar::Type::Float;
      v.floating = value.get<double>();
      text = value.dump();
      v.text = text;
      break;
    case Json::value_t::string:
      v.type = JsonScalar::Type::String;
      v.text = value.get_ref<const std::string&>();
      break;
    default:
      break;
  }
  into.scalar(v);
}

// Lends one of the idle simdjson parsers (a new one when none is idle) and
// takes it back when it goes out of scope.
class ParserLease {
 public:
  ParserLease() {
    std::lock_guard lock(mu());
    if (!idle().empty()) {
      parser_ = std::move(idle().back());
      idle().pop_back();
    } else {
      parser_ = std::make_unique<simdjson::dom::parser>();
    }
  }
  ~ParserLease() {
    std::lock_guard lock(mu());
    idle().push_back(std::move(parser_));
  }
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;
  simdjson::dom::parser& parser() { return *parser_; }

 private:
  // Never destroyed, so a lease that ends during process exit stays valid.
  static std::mutex& mu() {
    static auto* m = new std::mutex;
    return *m;
  }
  static std::vector<std::unique_ptr<simdjson::dom::parser>>& idle() {
    static auto* parsers = new std::vector<std::unique_ptr<simdjson::dom::parser>>;
    return *parsers;
  }
  std::unique_ptr<simdjson::dom::parser> parser_;
};

// A document the fast reader leaves to the SAX reader: nesting beyond
// kJsonMaxDepth, or a value simdjson cannot hand over.
struct NotFast {};

template <class T>
T simd_get(simdjson::dom::element value) {
  T out{};
  if (value.get(out) != simdjson::SUCCESS) throw NotFast{};
  return out;
}

// Feeds a simdjson value to a sink as the SAX reader would; texts are lent
// from the parsed document.
void replay_simd(simdjson::dom::element value, JsonContainerSink& into, int depth) {
  using simdjson::dom::element_type;
  JsonScalar v;
  switch (value.type()) {
    case element_type::OBJECT: {
      if (depth >= kJsonMaxDepth) throw NotFast{};
      auto sink = into.open(true);
      for (auto field : simd_get<simdjson::dom::object>(value)) {
        sink->key(field.key);
        replay_simd(field.value, *sink, depth + 1);
      }
      sink->close();
      return;
    }
    case element_type::ARRAY: {
      if (depth >= kJsonMaxDepth) throw NotFast{};
      auto sink = into.open(false);
      auto array = simd_get<simdjson::dom::array>(value);
      sink->size_hint(array.size());
      for (auto element : array) {
        replay_simd(element, *sink, depth + 1);
      }
      sink->close();
      return;
    }
    case element_type::STRING:
      v.type = JsonScalar::Type::String;
      v.text = simd_get<std::string_view>(value);
      break;
    case element_type::INT64:
      v.type = JsonScalar::Type::Integer;
      v.integer = simd_get<int64_t>(value);
      break;
    case element_type::UINT64:
      v.type = JsonScalar::Type::Unsigned;
      v.unsigned_value = simd_get<uint64_t>(value);
      break;
    case element_type::DOUBLE:
      // Only a fault reads the lexeme, and a fault is worded by the SAX reader.
      v.type = JsonScalar::Type::Float;
      v.floating = simd_get<double>(value);
      break;
    case element_type::BOOL:
      v.type = JsonScalar::Type::Boolean;
      v.boolean = simd_get<bool>(value);
      break;
    case element_type::NULL_VALUE:
      break;
  }
  into.scalar(v);
}

}  // namespace

JsonRecordFault json_type_fault(const JsonScalar& value, std::string_view expected) {
  return {"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}

RecordError record_type_error(const Json& value, std::string_view expected) {
  return {"invalid type: " + describe_json_unexpected(value) + ", expected " +
          std::string(expected)};
}

namespace json_detail {

std::string take_text(JsonScalar& v, std::string_view expected) {
  if (v.type != JsonScalar::Type::String) throw json_type_fault(v, expected);
  return std::string(v.text);
}

JsonRecordFault duplicate_field(std::string_view key) {
  return {"duplicate field `" + std::string(key) + "`"};
}

uint32_t take_u32(const JsonScalar& v) {
  if (v.type == JsonScalar::Type::Unsigned && v.unsigned_value <= 0xFFFFFFFFull) {
    return static_cast<uint32_t>(v.unsigned_value);
  }
  if (v.type == JsonScalar::Type::Integer && v.integer >= 0 && v.integer <= 0xFFFFFFFFll) {
    return static_cast<uint32_t>(v.integer);
  }
  if (v.type == JsonScalar::Type::Unsigned || v.type == JsonScalar::Type::Integer) {
    throw JsonRecordFault{"invalid value: " + describe(v) + ", expected u32"};
  }
  throw json_type_fault(v, "u32");
}

JsonRecordFault container_fault(bool object, std::string_view expected) {
  return {std::string("invalid type: ") + (object ? "map" : "sequence") + ", expected " +
          std::string(expected)};
}

void parse_json_into(std::string_view text, JsonContainerSink& root, int max_depth) {
  // nlohmann skips a byte-order mark at the very start; the host's readers
  // strip at most one, so a mark that is still there is a fault.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    throw json_error_at(text, 0, "expected value");
  }
  size_t taken = 0;
  SaxToSinks sax(text, taken, root, max_depth);
  CountingIterator first{text.data(), &taken};
  CountingIterator last{text.data() + text.size(), &taken};
  try {
    Json::sax_parse(first, last, &sax);
  } catch (const JsonRecordFault& fault) {
    throw json_error_at(text, taken > 0 ? taken - 1 : 0, fault.reason);
  }
}

static_assert(kJsonReadPadding >= simdjson::SIMDJSON_PADDING);

bool parse_json_fast_into(std::string_view text, JsonContainerSink& root, bool padded) {
  // simdjson passes over a byte-order mark at the start; the host's readers
  // do not (see parse_json_into).
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF) return false;
  // A parser keeps the memory it grew to for the next document; keeping the
  // parsers between calls, not per thread, spares a short-lived thread the
  // page faults of a fresh one on every large file.
  ParserLease lease;
  simdjson::dom::parser& parser = lease.parser();
  simdjson::dom::element document;
  if (parser.parse(text.data(), text.size(), !padded).get(document) != simdjson::SUCCESS) {
    return false;
  }
  try {
    replay_simd(document, root, 0);
  } catch (const JsonRecordFault&) {
    return false;
  } catch (const NotFast&) {
    return false;
  }
  return true;
}

void replay_json_into(const Json& value, JsonContainerSink& root) {
  replay_value(value, root);
}

}  // namespace json_detail

Json parse_json_record_text(std::string_view text, int max_depth) {
  Json value;
  JsonTreeSink root(value);
  json_detail::parse_json_into(text, root, max_depth);
  return value;
}

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    // The library's writer names the offending byte and where it stands; let
    // it word the fault.
    try {
      out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
      throw AppError::json(e.what());
    }
    return;
  }
  append_valid_json_string(out, text);
}

namespace {

// Writes the escape of one byte a JSON string cannot hold as it stands.
void append_escape(std::string& out, unsigned char c) {
  static const char* hex = "0123456789abcdef";
  // Lengths given: a chapter has an escape every line.
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      break;
    case '\\':
      out.append("\\\\", 2);
      break;
    case '\b':
      out.append("\\b", 2);
      break;
    case '\f':
      out.append("\\f", 2);
      break;
    case '\n':
      out.append("\\n", 2);
      break;
    case '\r':
      out.append("\\r", 2);
      break;
    case '\t':
      out.append("\\t", 2);
      break;
    default:
      out.append("\\u00", 4);
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
  }
}

#ifdef __SSE2__
// The bytes among the 64 at `p` that a JSON string escapes ('"', '\\' and
// those below 0x20), one bit each: a line of prose is looked at in a step or
// two, and its one escape found without a further scan.
uint64_t escape_mask64(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // A byte below 0x20 is its own minimum with 0x1F.
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(w, below_space), w));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (16 * k);
  }
  return mask;
}
#endif

}  // namespace

void append_valid_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t run = 0;  // start of the current stretch that needs no escaping
  auto escape = [&](size_t at) {
    out.append(text.data() + run, at - run);
    append_escape(out, static_cast<unsigned char>(text[at]));
    run = at + 1;
  };
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 64 <= text.size(); i += 64) {
    for (uint64_t mask = escape_mask64(text.data() + i); mask != 0; mask &= mask - 1) {
      escape(i + static_cast<size_t>(std::countr_zero(mask)));
    }
  }
#endif
  for (i = json_detail::next_json_escape(text, i); i < text.size();
       i = json_detail::next_json_escape(text, i + 1)) {
    escape(i);
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void JsonPrettyWriter::newline_indent() {
  if (compact_) return;
  out_.push_back('\n');
  out_.append(2 * has_items_.size(), ' ');
}

void JsonPrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  newline_indent();
}

void JsonPrettyWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_items_.push_back(false);
}

void JsonPrettyWriter::close(char bracket) {
  bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items) newline_indent();
  out_.push_back(bracket);
}

void JsonPrettyWriter::key(std::string_view key) {
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  newline_indent();
  append_json_string(out_, key);
  out_.append(compact_ ? ":" : ": ");
  after_key_ = true;
}

void JsonPrettyWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonPrettyWriter::number(uint64_t n) {
  before_value();
  out_.append(std::to_string(n));
}

void JsonPrettyWriter::null() {
  before_value();
  out_.append("null");
}

void JsonPrettyWriter::member(std::string_view k, const std::vector<std::string>& texts) {
  key(k);
  begin_array();
  for (const auto& t : texts) string(t);
  end_array();
}

}  // namespace qv
