// Commands: what one call from a window carries, how its arguments are read,
// and the table that maps command names to handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "lib/host_context.h"

namespace qv {

// Answers a call exactly once: success with a JSON value, or failure with a
// JSON value (a string for every command of the host). May be called from any
// thread.
using Responder = std::function<void(bool ok, Json value)>;

// The same answer as compact JSON text. Records that have a declared key order
// keep it here (a generic `Json` value lists its keys sorted).
using TextResponder = std::function<void(bool ok, const std::string& json_text)>;

struct CommandCall {
  std::string name;
  // The arguments object; ignored when `bytes_payload` is set.
  Json args = Json::object();
  // Keys given twice in one object of `args` (see RepeatedJsonKeys): `args`
  // keeps the last, and a record that refuses repeated keys fails on them.
  RepeatedJsonKeys repeated_keys;
  // The bridge delivered a raw byte payload instead of an object.
  bool bytes_payload = false;
  // Label of the calling window ("main", "reader-…"); empty when headless.
  std::string window_label;
  // Runs a function once the calling page is gone (it loaded another
  // document, its window closed, its web process ended); unset when no page
  // called (headless), where nothing outlives the process anyway.
  std::function<void(std::function<void()>)> when_page_gone;
  // Exactly one of the two answers the call; `text_responder` wins when both
  // are set.
  Responder responder;
  TextResponder text_responder;
};

// An argument that could not be read. The dispatcher answers
// "invalid args `{key}` for command `{command}`: {reason}".
struct ArgError {
  std::string key;
  std::string reason;
};

// Reads the arguments of one call by their camelCase keys. Every reader
// throws ArgError.
class Args {
 public:
  Args(std::string_view command, const Json* object, const RepeatedJsonKeys* repeated = nullptr);

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  // An integer from 0 to 4,294,967,295.
  uint32_t whole(std::string_view key) const;
  std::optional<uint32_t> opt_whole(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const;
  // An array whose elements are taken unchanged.
  Json json_list(std::string_view key) const;
  // Any JSON value; null is taken as null, a missing key is an error.
  Json any(std::string_view key) const;
  // An object, to be read as a record by the caller (see `record`).
  Json object(std::string_view key) const;
  std::optional<Json> opt_object(std::string_view key) const;
  double number(std::string_view key) const;
  int64_t integer(std::string_view key) const;

  // Reads an object argument as a record; a RecordError from `read` becomes an
  // argument error for the key.
  template <class F>
  auto record(std::string_view key, F&& read) const -> decltype(read(std::declval<const Json&>())) {
    Json v = object(key);
    try {
      return read(v);
    } catch (const RecordError& e) {
      throw ArgError{std::string(key), e.reason};
    }
  }
  template <class F>
  auto opt_record(std::string_view key, F&& read) const
      -> std::optional<decltype(read(std::declval<const Json&>()))> {
    auto v = opt_object(key);
    if (!v) return std::nullopt;
    try {
      return read(*v);
    } catch (const RecordError& e) {
      throw ArgError{std::string(key), e.reason};
    }
  }
  // A list of objects, each read as a record.
  template <class F>
  auto record_list(std::string_view key, F&& read) const
      -> std::vector<decltype(read(std::declval<const Json&>()))> {
    Json list = present(key, "a sequence");
    if (!list.is_array()) throw mismatch(key, list, "a sequence");
    std::vector<decltype(read(std::declval<const Json&>()))> out;
    for (const auto& item : list) {
      try {
        out.push_back(read(item));
      } catch (const RecordError& e) {
        throw ArgError{std::string(key), e.reason};
      }
    }
    return out;
  }

  // A list of objects, each read as a record that refuses a repeated key:
  // `read(item, repeated)` gets the keys given more than once in that item.
  template <class F>
  auto strict_record_list(std::string_view key, F&& read) const
      -> std::vector<decltype(read(std::declval<const Json&>(),
                                   std::declval<const std::vector<std::string>&>()))> {
    Json list = present(key, "a sequence");
    if (!list.is_array()) throw mismatch(key, list, "a sequence");
    std::vector<decltype(read(list, std::vector<std::string>()))> out;
    for (size_t i = 0; i < list.size(); ++i) {
      try {
        out.push_back(read(list[i], repeated_keys_at(key, i)));
      } catch (const RecordError& e) {
        throw ArgError{std::string(key), e.reason};
      }
    }
    return out;
  }

  const std::string& command() const { return command_; }

 private:
  const Json& present(std::string_view key, const char* expected) const;
  const Json* find(std::string_view key) const;
  ArgError mismatch(std::string_view key, const Json& v, const char* expected) const;
  // The keys repeated in element `index` of the list argument `key`.
  const std::vector<std::string>& repeated_keys_at(std::string_view key, size_t index) const;
  std::string command_;
  const Json* object_;
  const RepeatedJsonKeys* repeated_;
};

// What a handler sees besides its arguments.
struct CommandContext {
  HostContext& host;
  std::string window_label;
  // See CommandCall::when_page_gone.
  std::function<void(std::function<void()>)> when_page_gone = {};
};

enum class CommandKind { Sync, Async };

// What a handler answers: a JSON value, and for a record built in its declared
// key order, that order too (see `ordered`).
class CommandReply {
 public:
  CommandReply(Json value) : value_(std::move(value)) {}   // NOLINT: implicit by design
  CommandReply(std::nullptr_t) : value_(Json(nullptr)) {}  // NOLINT
  // A record whose keys keep the order in which they were set.
  static CommandReply ordered(const nlohmann::ordered_json& record);
  // A reply its handler has already written as compact JSON text.
  static CommandReply written(std::string compact_json);

  // The reply as a value; an ordered record is parsed back from its text only
  // when a caller asks (replies to the windows go out as text).
  const Json& value() const;
  operator Json() const { return value(); }  // NOLINT
  // Compact JSON text, in declared order where the reply has one. Throws
  // AppError::Json for a value that cannot be written (text that is not UTF-8).
  std::string text() const&;
  // The same, handing over an ordered record's text instead of copying it
  // (a whole book can be megabytes); the reply is used up.
  std::string text() &&;

 private:
  CommandReply() = default;
  mutable std::optional<Json> value_;
  std::optional<std::string> ordered_text_;
};

// A handler reads its arguments (in the order its command lists them), runs,
// and returns the reply (Json(nullptr) for none). It fails by throwing
// AppError or ArgError.
using Handler = std::function<CommandReply(const Args&, CommandContext&)>;

struct CommandSpec {
  CommandKind kind;
  Handler handler;
};

class CommandTable {
 public:
  // Registers a command; registering a name twice is a programming error.
  void add(std::string name, CommandKind kind, Handler handler);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Fills the table with every command of the host.
void register_all_commands(CommandTable& table);

}  // namespace qv
