/*
 * Parses JSON text under strict limits and writes values back with its own spelling of floats. A
 * file passes through read_json_file_text, which cleans its text, to parse_json_strict, whose
 * JsonParseError read_json_file turns into an AppError naming the path. Nesting depth is found by
 * a scan of the raw text before the parser runs, and a syntax fault is reported instead only when
 * it comes earlier. Pretty and compact output share one recursive writer and differ in the indent
 * alone.
 */
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <set>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"

namespace qv {
namespace {

void line_col_at(std::string_view text, size_t offset, size_t& line, size_t& col) {
  line = 1;
  col = 1;
  if (offset > text.size()) offset = text.size();
  size_t last_nl = std::string_view::npos;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      last_nl = i;
    }
  }
  col = last_nl == std::string_view::npos ? offset + 1 : offset - last_nl;
}

// Finds the offset of the first bracket that opens level kJsonMaxDepth + 1, if any.
size_t depth_overflow_offset(std::string_view text) {
  // Works on raw text without checking syntax. What it makes of broken text does no harm, since
  // parse_json_strict prefers a parser fault that lies before the offset returned here.
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and expose the brackets
        // after it to the count.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// nlohmann words its faults as "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error while parsing value - invalid literal; last
// read: 'x'"; keep the part after the position.
std::string json_fault_description(const std::string& what) {
  std::string s = what;
  // The first ": " ends the position part. Messages that are not parse errors keep their whole
  // wording.
  auto colon = s.find(": ");
  if (colon != std::string::npos && s.find("parse error") != std::string::npos) {
    s = s.substr(colon + 2);
  }
  if (s.rfind("syntax error while parsing value - ", 0) == 0) {
    // 35 is the length of the prefix just matched; a fault met in another context, such as an
    // object key, keeps its prefix.
    s = s.substr(35);
  }
  return s;
}

JsonParseError json_error_at(std::string_view text, size_t offset, std::string description) {
  JsonParseError err;
  err.description = std::move(description);
  line_col_at(text, offset, err.line, err.column);
  return err;
}

AppError json_file_error(const std::filesystem::path& path, const JsonParseError& e) {
  return AppError::message("Failed to parse JSON file " + path.string() + ": " + e.full() +
                           " (line " + std::to_string(e.line) + " col " + std::to_string(e.column) +
                           ")");
}

std::string JsonParseError::full() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Follows the parser's events to know the JSON pointer of each object and the
// keys it has had so far.
class RepeatTracker {
 public:
  explicit RepeatTracker(RepeatedJsonKeys& out) : out_(out) {}

  Json::parser_callback_t callback() {
    // The callback captures `this`, so the tracker must outlive the parse that uses it.
    return [this](int, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
          open(false);
          break;
        case Json::parse_event_t::array_start:
          open(true);
          break;
        case Json::parse_event_t::key: {
          Frame& f = frames_.back();
          f.key = parsed.get<std::string>();
          // insert reports false when the object already had this key. A key met three times is
          // therefore noted twice, once for each repeat.
          if (!f.keys.insert(f.key).second) {
            out_[f.pointer].push_back(f.key);
            // The earlier value is dropped, and with it what was noted inside.
            forget_inside(child_pointer());
          }
          break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
          // The frame goes first, so that element_done sees the parent and counts the closed
          // container as one of its elements.
          frames_.pop_back();
          element_done();
          break;
        case Json::parse_event_t::value:
          element_done();
          break;
      }
      // Returning true keeps the element; false would make the parser drop it from the result.
      return true;
    };
  }

 private:
  // One open object or array. `index` is the position of the next element and is used for arrays;
  // `key` is the member being read and `keys` those seen so far, both used for objects.
  struct Frame {
    bool array = false;
    std::string pointer;
    size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };

  void open(bool array) {
    Frame f;
    f.array = array;
    // Must be taken before the push, while the last frame is still the parent.
    f.pointer = child_pointer();
    frames_.push_back(std::move(f));
  }
  // Pointer of the value about to be read: empty for the outermost one, else the parent's pointer
  // plus an array index or the current key.
  std::string child_pointer() const {
    if (frames_.empty()) return {};
    const Frame& f = frames_.back();
    if (f.array) return f.pointer + "/" + std::to_string(f.index);
    std::string out = f.pointer + "/";
    // JSON pointers reserve '~' and '/', so key "a/b" becomes "a~1b" and cannot be mistaken for
    // two levels.
    for (char c : f.key) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
    return out;
  }
  void forget_inside(const std::string& pointer) {
    // The map is sorted, so all pointers starting with `pointer` stand together from here on, and
    // the first without that prefix ends the loop.
    for (auto it = out_.lower_bound(pointer); it != out_.end();) {
      const std::string& at = it->first;
      if (at.compare(0, pointer.size(), pointer) != 0) break;
      // A shared prefix is not enough: for "/a", the entries "/a" and "/a/0" go, while the sibling
      // "/a-b", which sorts between them, stays.
      if (at.size() == pointer.size() || at[pointer.size()] == '/') {
        it = out_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void element_done() {
    // Only arrays advance; within an object the next key event replaces the name instead.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  RepeatedJsonKeys& out_;
  std::vector<Frame> frames_;
};

}  // namespace

Json parse_json_noting_repeats(std::string_view text, RepeatedJsonKeys& repeated) {
  RepeatTracker tracker(repeated);
  return Json::parse(text.begin(), text.end(), tracker.callback());
}

RepeatedJsonKeys repeated_keys_under(const RepeatedJsonKeys& repeated, std::string_view pointer) {
  RepeatedJsonKeys out;
  for (const auto& [at, keys] : repeated) {
    std::string_view rest = at;
    // For pointer "/args", "/args" becomes "" and "/args/0" becomes "/0", while "/argsx" is left
    // out by the test for '/' below. An empty pointer keeps every note unchanged.
    if (rest.substr(0, pointer.size()) != pointer) continue;
    rest.remove_prefix(pointer.size());
    if (!rest.empty() && rest.front() != '/') continue;
    out.emplace(std::string(rest), keys);
  }
  return out;
}

Json parse_json_strict(std::string_view text, RepeatedJsonKeys* repeated) {
  JsonParseError err;
  // nlohmann skips a byte-order mark at the very start; the host's reader
  // strips at most one, so a mark that is still there is a fault.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    err.description = "expected value";
    throw err;
  }
  size_t overflow = depth_overflow_offset(text);
  try {
    Json value = repeated ? parse_json_noting_repeats(text, *repeated)
                          : Json::parse(text.begin(), text.end());
    // A well-formed text that nests too deeply parses without a fault here and falls through to
    // the depth error below.
    if (overflow == std::string_view::npos) return value;
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte counts the characters read, the faulty one included.
    size_t offset = e.byte > 0 ? e.byte - 1 : 0;
    // The earlier fault wins: a syntax error at offset 10 is reported even if bracket 129 opens at
    // offset 500, but not the other way round.
    if (overflow == std::string_view::npos || offset < overflow) {
      err.description = json_fault_description(e.what());
      line_col_at(text, offset, err.line, err.column);
      throw err;
    }
  }
  // Reached when the text was too deep, whether it parsed or failed at or after the bracket that
  // went too deep.
  err.description = "recursion limit exceeded";
  line_col_at(text, overflow, err.line, err.column);
  throw err;
}

std::string_view json_file_body(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return trim_unicode(bytes);
}

std::string read_json_file_text(const std::filesystem::path& path) {
  std::string bytes = read_file_utf8(path);
  std::string_view text = json_file_body(bytes);
  if (text.empty()) throw AppError::message("File is empty: " + path.string());
  // Trimmed where it stands: the room read past its end stays for a parser
  // that reads ahead.
  const auto start = static_cast<size_t>(text.data() - bytes.data());
  // `start` also covers a dropped byte-order mark. For a mark followed by "{}" and a line feed,
  // start is 3: the resize to 5 cuts the line feed and the erase leaves "{}". The view `text` must
  // not be used after this.
  bytes.resize(start + text.size());
  bytes.erase(0, start);
  return bytes;
}

Json read_json_file(const std::filesystem::path& path) {
  std::string text = read_json_file_text(path);
  try {
    return parse_json_strict(text);
  } catch (const JsonParseError& e) {
    throw json_file_error(path, e);
  }
}

// Splits the shortest scientific form into digits and exponent, then places the decimal point
// itself. Negative zero keeps its sign and comes out as "-0.0".
std::string format_json_float(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits that read back as the value, from the scientific form
  // "-d.ddde+XX".
  char buf[64];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot run
  // out.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = s.substr(e + 1);
  // from_chars accepts a minus sign but no plus sign.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // value = 0.digits * 10^kk
  const int k = kk - length;    // value = digits * 10^k
  // Whole numbers: 1500 has digits "15" and exponent 3, so kk is 4 and k is 2, giving "1500.0".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) out += '.' + digits.substr(1);
    out += 'e' + std::to_string(kk - 1);
  }
  return out;
}

namespace {

// nlohmann's writer with its own float form swapped for format_json_float;
// strings, integers and the layout are nlohmann's.
void write_json_text(std::string& out, const Json& value, int indent, int level) {
  switch (value.type()) {
    case Json::value_t::number_float:
      out += format_json_float(value.get<double>());
      return;
    case Json::value_t::array:
    case Json::value_t::object: {
      const bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? '{' : '[';
      bool first = true;
      auto new_line = [&](int at) {
        // A negative indent selects the compact form, which has no line breaks at all.
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<size_t>(indent * at), ' ');
      };
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        new_line(level + 1);
        if (object) {
          // The key is wrapped in a value so that it gets the same escaping and UTF-8 check as any
          // string.
          out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
          out += indent < 0 ? ":" : ": ";
        }
        write_json_text(out, *it, indent, level + 1);
      }
      new_line(level);
      out += object ? '}' : ']';
      return;
    }
    default:
      // The strict handler throws on a string that is not UTF-8 instead of replacing its bytes;
      // json_text turns that into an AppError.
      out += value.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

std::string json_text(const Json& value, int indent) {
  std::string out;
  try {
    write_json_text(out, value, indent, 0);
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
  return out;
}

}  // namespace

std::string to_pretty_json(const Json& value) { return json_text(value, 2); }

std::string to_compact_json(const Json& value) { return json_text(value, -1); }

void write_json_pretty(const std::filesystem::path& path, const Json& value, unsigned mode) {
  // Building the whole text first means a value that cannot be written throws before the writer is
  // called.
  std::string text = to_pretty_json(value);
  write_file_atomic(path, text, mode);
}

Json clone_json_value(const Json& value) { return Json(value); }

std::string describe_json_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    // Uses nlohmann's own float form, not format_json_float, so the spelling can differ from what
    // the writers above produce.
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // A text is never repeated: it may be a key given in the wrong field.
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "a value";
  }
}

}  // namespace qv
