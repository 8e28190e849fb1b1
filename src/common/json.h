// JSON values and the JSON file helpers shared by every store of the host.
// Generic objects keep their members in ascending byte order of their keys;
// numbers keep their kind (unsigned, signed, floating point).
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.h"

namespace qv {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects the host's readers accept.
constexpr int kJsonMaxDepth = 128;

// Reads a JSON file whole: strips one UTF-8 byte-order mark, trims Unicode
// White_Space, refuses an empty file ("File is empty: {}") and parses exactly
// one value nested at most 128 levels deep ("Failed to parse JSON file {}: {}
// (line {} col {})"). Unreadable or non-UTF-8 files fail with AppError::Io.
Json read_json_file(const std::filesystem::path& path);

// Keys met more than once in one object of a parsed text, by the JSON pointer
// of that object ("" for the outermost value, "/trajectory/0"), in the order
// met. The parsed value keeps the last of the repeated members; readers of
// records that refuse a repeated key look here.
using RepeatedJsonKeys = std::map<std::string, std::vector<std::string>>;

// Parses JSON text with the same rules as read_json_file (no mark stripping,
// no trimming). On failure throws JsonParseError. With `repeated`, notes the
// keys met twice in one object there.
Json parse_json_strict(std::string_view text, RepeatedJsonKeys* repeated = nullptr);

// Parses JSON text as nlohmann's own reader does (its parse_error on failure)
// and notes the keys met twice in one object in `repeated`.
Json parse_json_noting_repeats(std::string_view text, RepeatedJsonKeys& repeated);

// The notes of `repeated` for the objects inside `pointer`, with pointers
// relative to it (the arguments "/args" of a bridge message).
RepeatedJsonKeys repeated_keys_under(const RepeatedJsonKeys& repeated, std::string_view pointer);

struct JsonParseError {
  std::string description;  // e.g. "expected value"
  size_t line = 1;
  size_t column = 1;
  // "expected value at line 1 column 2"
  std::string full() const;
};

// Parses the text of a stored record strictly: one JSON value and nothing after
// it, no byte-order mark, arrays and objects nested at most `max_depth` levels
// deep (the outermost counts as one), and no key twice in any object. Numbers
// keep the kind their lexeme gives them (digits only: unsigned; a minus sign:
// signed; a fraction or an exponent: floating point). On failure throws
// JsonParseError: "duplicate field `{key}`", "recursion limit exceeded" or the
// parser's own fault, each with the position where the reader stopped. (The
// record readers of json_record.h apply the same rules; this is their
// generic-value form.)
Json parse_json_record_text(std::string_view text, int max_depth);

// The part of a JSON file's bytes that its readers parse: one leading UTF-8
// byte-order mark dropped, Unicode White_Space trimmed at both ends.
std::string_view json_file_body(std::string_view bytes);

// The text of a JSON file as read_json_file parses it: read whole as UTF-8
// (AppError::Io), one byte-order mark stripped, Unicode White_Space trimmed;
// an empty remainder fails with "File is empty: {}". For readers that parse
// the text themselves (strict record readers).
std::string read_json_file_text(const std::filesystem::path& path);

// "Failed to parse JSON file {path}: {e.full()} (line {} col {})".
AppError json_file_error(const std::filesystem::path& path, const JsonParseError& e);

// A fault at byte `offset` of `text` (the byte on which the reader stopped),
// with its 1-based line and column.
JsonParseError json_error_at(std::string_view text, size_t offset, std::string description);

// The reader's own wording of a nlohmann parse fault, without its prefix and
// position: "invalid literal; last read: 'x'".
std::string json_fault_description(const std::string& what);

// A float as JSON text: the shortest digits that read back as the same
// value, always with a fraction or an exponent. Plain decimals while the
// value lies between 1e-5 and 1e16 (1.0, 0.00001, 1000000000000000.0), else
// an exponent without "+" or leading zeros (1e-7, 1.5e100); NaN and the
// infinities are null.
std::string format_json_float(double value);

// The pretty form: two spaces per level, sorted keys, only '"', '\\' and
// control characters escaped, shortest round-trip floats that keep a fraction,
// no final newline. Throws AppError::Json when the value cannot be written
// (a string that is not UTF-8).
std::string to_pretty_json(const Json& value);

// Writes the pretty form through the atomic writer. Throws AppError::Json
// (nothing touched) or AppError::Io.
void write_json_pretty(const std::filesystem::path& path, const Json& value, unsigned mode = 0644);

// Compact form (no blanks), for replies and logs.
std::string to_compact_json(const Json& value);

// An independent deep copy; numbers keep their kinds.
Json clone_json_value(const Json& value);

// A short description of a value's type and content the way argument errors
// and record readers word it: `null`, `string` (its text never shown: it may
// be a secret in the wrong field), `integer `5``, `floating point `1.5``,
// `boolean `true``, `sequence`, `map`.
std::string describe_json_unexpected(const Json& value);

}  // namespace qv
