/*
 * Turns a call's JSON arguments into typed values and a handler's result into a value or text. The
 * readers fetch a key through present, which throws for a bytes payload or a missing key, and then
 * check the JSON type where one is required. The optional readers first take a missing or null key
 * as no value. Args keeps pointers to the arguments and repeated keys, so the call must outlive
 * it. CommandReply holds a value, JSON text, or both once the text has been parsed.
 */
#include "lib/command.h"

#include <cassert>
#include <limits>
#include <stdexcept>

#include "common/app_error.h"

namespace qv {

Args::Args(std::string_view command, const Json* object, const RepeatedJsonKeys* repeated)
    : command_(command), object_(object), repeated_(repeated) {}

// Element 2 of the argument "items" is looked up as "/items/2". The shared empty list lets the
// result be a reference even when nothing was repeated.
const std::vector<std::string>& Args::repeated_keys_at(std::string_view key, size_t index) const {
  static const std::vector<std::string> none;
  if (!repeated_ || repeated_->empty()) return none;
  // The argument keys are camelCase names: nothing to escape in the pointer.
  auto it = repeated_->find("/" + std::string(key) + "/" + std::to_string(index));
  return it == repeated_->end() ? none : it->second;
}

const Json* Args::find(std::string_view key) const {
  // Arguments that are not an object also give null, so they surface as a missing key.
  if (!object_ || !object_->is_object()) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

const Json& Args::present(std::string_view key, const char*) const {
  // A null object_ stands for a bytes payload; Dispatcher::run_now passes null for one.
  if (!object_) {
    throw ArgError{std::string(key), "command " + command_ + " expected a value for key " +
                                         std::string(key) +
                                         " but the IPC call used a bytes payload"};
  }
  const Json* v = find(key);
  if (!v) {
    throw ArgError{std::string(key),
                   "command " + command_ + " missing required key " + std::string(key)};
  }
  return *v;
}

// Returns the error for the caller to throw. For a bad list element, `v` is the element while
// `key` stays that of the list.
ArgError Args::mismatch(std::string_view key, const Json& v, const char* expected) const {
  return ArgError{std::string(key),
                  "invalid type: " + describe_json_unexpected(v) + ", expected " + expected};
}

namespace {
bool absent_or_null(const Json* v) {
  return v == nullptr || v->is_null();
}
}  // namespace

std::string Args::text(std::string_view key) const {
  const Json& v = present(key, "a string");
  if (!v.is_string()) throw mismatch(key, v, "a string");
  return v.get<std::string>();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  // Testing object_ first keeps a bytes payload from passing as an absent value: it falls through
  // to present, which throws.
  if (object_ && absent_or_null(find(key))) return std::nullopt;
  const Json& v = present(key, "a string");
  if (!v.is_string()) throw mismatch(key, v, "a string");
  return v.get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json& v = present(key, "a boolean");
  if (!v.is_boolean()) throw mismatch(key, v, "a boolean");
  return v.get<bool>();
}

std::optional<bool> Args::opt_boolean(std::string_view key) const {
  if (object_ && absent_or_null(find(key))) return std::nullopt;
  return boolean(key);
}

namespace {
// Shared by whole() and opt_whole(): a u32 or the serde-style argument error.
uint32_t read_u32(const Json& v, std::string_view key) {
  // The JSON library parses non-negative integers as unsigned, but a value set from a signed C++
  // integer is stored as signed, so both kinds are read. 4294967296 fails in this branch and -1 in
  // the next, while 3.0 is a float and gets the type error.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) {
      throw ArgError{std::string(key),
                     "invalid value: integer `" + std::to_string(n) + "`, expected u32"};
    }
    return static_cast<uint32_t>(n);
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n >= 0 && n <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
      return static_cast<uint32_t>(n);
    }
    throw ArgError{std::string(key),
                   "invalid value: integer `" + std::to_string(n) + "`, expected u32"};
  }
  throw ArgError{std::string(key),
                 "invalid type: " + describe_json_unexpected(v) + ", expected u32"};
}
}  // namespace

uint32_t Args::whole(std::string_view key) const {
  return read_u32(present(key, "u32"), key);
}

std::optional<uint32_t> Args::opt_whole(std::string_view key) const {
  if (object_ && absent_or_null(find(key))) return std::nullopt;
  return read_u32(present(key, "u32"), key);
}

std::vector<std::string> Args::text_list(std::string_view key) const {
  const Json& v = present(key, "a sequence");
  if (!v.is_array()) throw mismatch(key, v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // One element of another type fails the whole list.
    if (!item.is_string()) throw mismatch(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::string>> Args::opt_text_list(std::string_view key) const {
  if (object_ && absent_or_null(find(key))) return std::nullopt;
  return text_list(key);
}

Json Args::json_list(std::string_view key) const {
  const Json& v = present(key, "a sequence");
  if (!v.is_array()) throw mismatch(key, v, "a sequence");
  return v;
}

Json Args::any(std::string_view key) const {
  return present(key, "any valid JSON value");
}

Json Args::object(std::string_view key) const {
  const Json& v = present(key, "a map");
  if (!v.is_object()) throw mismatch(key, v, "a map");
  return v;
}

std::optional<Json> Args::opt_object(std::string_view key) const {
  if (object_ && absent_or_null(find(key))) return std::nullopt;
  return object(key);
}

double Args::number(std::string_view key) const {
  const Json& v = present(key, "f64");
  // Integers pass too: 3 reads as 3.0, and magnitudes above 2^53 may be rounded.
  if (!v.is_number()) throw mismatch(key, v, "f64");
  return v.get<double>();
}

int64_t Args::integer(std::string_view key) const {
  const Json& v = present(key, "i64");
  // is_number_integer is also true for unsigned values, hence the second test; those are
  // range-checked below, because one above 9223372036854775807 would not survive the cast. A float
  // such as 2.0 is a mismatch.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw ArgError{std::string(key),
                     "invalid value: integer `" + std::to_string(n) + "`, expected i64"};
    }
    return static_cast<int64_t>(n);
  }
  throw mismatch(key, v, "i64");
}

CommandReply CommandReply::ordered(const nlohmann::ordered_json& record) {
  std::string text;
  try {
    // An indent of -1 gives compact text. The strict handler throws on a string that is not UTF-8,
    // and the catch turns that into an AppError.
    text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
  return written(std::move(text));
}

// The text is not checked here; malformed JSON would show only when value() parses it.
CommandReply CommandReply::written(std::string compact_json) {
  CommandReply reply;
  reply.ordered_text_ = std::move(compact_json);
  return reply;
}

const Json& CommandReply::value() const {
  // Parsed once and kept. This writes a mutable member in a const method, so threads sharing a
  // reply must not make the first call at the same time.
  if (!value_) value_ = Json::parse(*ordered_text_);
  return *value_;
}

std::string CommandReply::text() const& {
  return ordered_text_ ? *ordered_text_ : to_compact_json(*value_);
}

std::string CommandReply::text() && {
  // ordered_text_ stays set but is moved from, so value() must not be left to parse it afterwards.
  return ordered_text_ ? std::move(*ordered_text_) : to_compact_json(*value_);
}

void CommandTable::add(std::string name, CommandKind kind, Handler handler) {
  // emplace leaves an existing entry untouched, so on a duplicate name the first handler stays
  // registered and the second is refused.
  auto [it, inserted] = commands_.emplace(std::move(name), CommandSpec{kind, std::move(handler)});
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

// The map's std::less<> allows a lookup by string_view without building a string. Entries of a
// std::map do not move when others are added, so the pointer holds while the table lives.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  // The names come out sorted, as the map iterates by key.
  std::vector<std::string> out;
  for (const auto& [name, spec] : commands_) out.push_back(name);
  return out;
}

}  // namespace qv
