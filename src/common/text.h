// Small text helpers shared by the host: UTF-8 checks and Unicode trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

bool is_valid_utf8(std::string_view bytes);

// Decodes one code point at `i` of valid UTF-8 and advances `i`.
char32_t next_code_point(std::string_view s, size_t& i);

// True for characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Trims Unicode White_Space at both ends of valid UTF-8 text. U+FEFF is not
// white space.
std::string_view trim_unicode(std::string_view s);
// Empty once surrounding Unicode white space is removed.
inline bool is_blank(std::string_view s) {
  return trim_unicode(s).empty();
}

// Replaces every invalid UTF-8 sequence with U+FFFD (as a lossy conversion of
// a path or a byte string into text).
std::string utf8_lossy(std::string_view bytes);

// The first `limit` code points of valid UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, size_t limit);

// Text shown or kept where its length has a bound (a reason stored with a
// record, a path echoed in an error): the text itself when it has at most
// `limit` code points, else its first `limit` followed by "…". Bytes that are
// not valid UTF-8 become U+FFFD. Reads no further than the cut.
std::string shortened_text(std::string_view text, size_t limit);

// The bound for a path or name that an error repeats from what it was given.
inline constexpr size_t kEchoedTextLimit = 1024;

// A path or name as an error repeats it: shortened_text to kEchoedTextLimit.
inline std::string echoed(std::string_view text) {
  return shortened_text(text, kEchoedTextLimit);
}

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

// Lower case by the full Unicode mapping (root locale), for matching text
// that users type against text of any script: "ÄÖ" gives "äö", "İ" gives
// "i̇" (one character may become several), and a capital sigma at the end of
// a word becomes the final form "ς". Bytes that are not valid UTF-8 become
// U+FFFD. Text that is all ASCII is mapped without leaving the byte loop.
std::string unicode_lower(std::string_view s);
// Trims Unicode White_Space at both ends, then applies unicode_lower.
std::string unicode_trim_lower(std::string_view s);

// ASCII case folding, for protocol words (schemes, header names, host names,
// markers); bytes outside A-Z are kept as they are.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// Byte-wise prefix and suffix tests for any text that converts to a view.
inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}
inline bool ends_with(std::string_view text, std::string_view suffix) {
  return text.ends_with(suffix);
}

// A language tag as documents carry it ("zh-CN", "en"): ASCII letters, then
// "-" and letters or digits, each part 1 to 8 long.
bool is_language_tag(std::string_view text);

// The items with `separator` between each two ("a、b、c").
std::string join_texts(const std::vector<std::string>& items, std::string_view separator);

// `bytes` in units of 2^`unit_shift` bytes (20: MB, 10: KB), for a text that
// sets a size beside a bound of whole units: with one decimal, rounded up, so
// that a size past the bound never reads as the bound and at most a tenth of
// a unit past the truth (16 MB and one byte is "16.1", never "17"); a whole
// number of units has no decimal.
std::string size_in_units(uint64_t bytes, unsigned unit_shift);

}  // namespace qv
