// A forward reader over JSON text, for the large record files the host writes
// itself and reads often. It is fast on the form those files have and handles
// nothing else: every step answers false on what it does not know (a key it is
// not given, an escape of a surrogate, a number with a sign, fraction or
// exponent, a value of another type), and its caller then reads the whole text
// with the strict reader of json_record.h, which accepts or refuses it and
// words the fault. What a reader built on it accepts, it must read exactly as
// the strict reader would.
//
// The text must be valid UTF-8, as read_json_file_text gives it: only the
// structure and the escapes are checked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::json_detail {

// The place of the first byte at or after `from` that a JSON string must
// escape (a control character, '"' or '\\'), or the text's size.
size_t next_json_escape(std::string_view text, size_t from);

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // A string: decoded into `out` when given, else only checked.
  bool string(std::string* out);
  // "null"; nothing is taken when the next value is not null.
  bool null();
  // A whole number from 0 to 4294967295, written plainly.
  bool u32(uint32_t& out);
  // Only whitespace is left.
  bool at_end();

  // An object: `member(key)` reads the value of each key in turn; a key with
  // an escape is refused. A key given twice is for `member` to refuse.
  template <class Member>
  bool object(Member&& member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view key;
      if (!raw_key(key) || !take(':') || !member(key)) return false;
    } while (take(','));
    return take('}');
  }

  // An array: `element()` reads each element in turn.
  template <class Element>
  bool array(Element&& element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!element()) return false;
    } while (take(','));
    return take(']');
  }

 private:
  // Takes `c` after any whitespace; nothing else is taken when it is not there.
  bool take(char c);
  bool raw_key(std::string_view& out);
  void skip_space();

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace qv::json_detail
