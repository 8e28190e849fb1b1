/*
 * Checks, repairs, trims, cuts and lower-cases text held as UTF-8 bytes, with ASCII-only helpers
 * beside the Unicode ones. Trimming and prefix cutting walk the input with next_code_point and
 * return views into the caller's bytes, so those bytes must outlive the result. Repair and
 * shortening share one loop in shortened_text: it copies what valid_sequence_length accepts and
 * puts U+FFFD in place of each stretch maximal_subpart measures. Lower-casing repairs its input
 * first, then hands it to ICU. The functions keep no state between calls.
 */
#include "common/text.h"

#include <simdjson.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <algorithm>

namespace qv {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t valid_sequence_length(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  unsigned char c = p[i];
  if (c < 0x80) return 1;
  auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
  // C0 and C1 could only begin overlong two-byte forms, so they match no branch and reach the
  // final 0, as do stray continuation bytes and F5 to FF.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // After E0, a second byte below A0 would encode a value under U+0800, which already fits in two
  // bytes.
  if (c == 0xE0) return (i + 1 < n && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF && cont(2)) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return (cont(1) && cont(2)) ? 3 : 0;
  // ED A0 to ED BF would encode the surrogates U+D800 to U+DFFF, hence the lower ceiling of 9F.
  if (c == 0xED) return (i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F && cont(2)) ? 3 : 0;
  if (c == 0xF0)
    return (i + 1 < n && p[i + 1] >= 0x90 && p[i + 1] <= 0xBF && cont(2) && cont(3)) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return (cont(1) && cont(2) && cont(3)) ? 4 : 0;
  // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 or more would go past it.
  if (c == 0xF4)
    return (i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x8F && cont(2) && cont(3)) ? 4 : 0;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  // Names and short texts are mostly ASCII: looked at byte by byte, without
  // the validator's set-up.
  if (s.size() <= 64) {
    // OR-ing the bytes together leaves the top bit set if any byte had it, so one test after the
    // loop settles the ASCII case. Short text with other bytes still goes to the full validator.
    unsigned char high = 0;
    for (char c : s) high |= static_cast<unsigned char>(c);
    if (high < 0x80) return true;
  }
  // simdjson's validator checks many bytes at a time; it applies the same
  // rules as valid_sequence_length (no overlong forms, surrogates or code
  // points past U+10FFFF).
  return simdjson::validate_utf8(s.data(), s.size());
}

// `i` must be below s.size(), since the lead byte is read before any bound is checked.
char32_t next_code_point(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The length comes from the lead byte alone. For E2 82 AC it is 3: the lead gives 2, then (2 <<
  // 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  // Text that is not valid UTF-8 may end inside a sequence: never step past it.
  i = std::min(i + len, s.size());
  return cp;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    // Decoding moves a copy, so `begin` passes a code point only once it is known to be white
    // space.
    size_t j = begin;
    if (!is_unicode_white_space(next_code_point(s, j))) break;
    begin = j;
  }
  size_t end = s.size();
  // Text that is all white space has left `begin` at the end, so this loop does not run and the
  // result is empty.
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t j = start;
    if (!is_unicode_white_space(next_code_point(s, j))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view first_code_points(std::string_view text, size_t limit) {
  size_t i = 0;
  // Only the advance of `i` matters here, which keeps the cut on a code point boundary.
  for (size_t n = 0; n < limit && i < text.size(); ++n) next_code_point(text, i);
  return text.substr(0, i);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 takes this branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Length of the maximal prefix of a (possibly truncated) well-formed
// sequence starting at s[i]; at least 1. Used to replace each maximal ill-formed
// subpart with one U+FFFD, as the Unicode standard recommends.
static size_t maximal_subpart(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[i];
  size_t need;
  // These bounds hold for the second byte only, with the same narrowed ranges as in
  // valid_sequence_length; later bytes may be any continuation byte.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    need = 1;
  else if (c == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
    need = 2;
  else if (c == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (c == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3)
    need = 3;
  else if (c == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else
    return 1;
  size_t k = 1;
  // In E2 82 41 the first two bytes count as one subpart and "A" survives. In E0 80 the second
  // byte is below A0, so the result is 1 and 80 is then replaced on its own.
  if (i + k < s.size() && p[i + k] >= lo && p[i + k] <= hi) {
    ++k;
    while (k <= need && i + k < s.size() && (p[i + k] & 0xC0) == 0x80) ++k;
  }
  return k;
}

std::string utf8_lossy(std::string_view s) {
  // Each step of the loop consumes at least one byte, so the count never reaches npos and nothing
  // is cut.
  return shortened_text(s, std::string_view::npos);
}

std::string shortened_text(std::string_view s, size_t limit) {
  std::string out;
  // Only a starting capacity: `limit` counts code points, which may take several bytes each.
  out.reserve(std::min(s.size(), limit));
  size_t i = 0;
  for (size_t n = 0; i < s.size(); ++n) {
    // Tested only while input remains, so text of exactly `limit` code points gets no ellipsis:
    // with a limit of 3, "abc" stays and "abcd" becomes "abc…".
    if (n == limit) return out + "…";
    size_t len = valid_sequence_length(s, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += maximal_subpart(s, i);
      // The loop still increments `n` here, so a replacement counts as one code point towards the
      // limit.
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The size test must come first, because std::equal reads as many characters from `b` as `a`
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

std::string unicode_lower(std::string_view s) {
  std::string out(s);
  bool ascii = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    c = ascii_lower(c);
  }
  if (ascii) return out;
  // Invalid sequences become U+FFFD on the way in.
  std::string valid;
  if (!is_valid_utf8(s)) {
    valid = utf8_lossy(s);
    // `s` now views `valid`, which is declared outside this block so that it lives until the
    // return.
    s = valid;
  }
  // Drops the partly lowered copy from the ASCII loop, since the sink appends to `out`.
  out.clear();
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no language-specific rules (Turkish, Lithuanian), but the
  // context-dependent final sigma.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                            nullptr, status);
  // On failure the caller gets the text in its original case, with any invalid bytes already
  // replaced.
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::string unicode_trim_lower(std::string_view s) {
  return unicode_lower(trim_unicode(s));
}

std::string join_texts(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

bool is_language_tag(std::string_view s) {
  size_t part = 0;
  // Runs one step past the last character so that the end closes a part just as "-" does. Empty
  // text, "en-" and "a--b" all fail there with an empty part.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '-') {
      if (part == 0 || part > 8) return false;
      part = 0;
      continue;
    }
    const char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    ++part;
  }
  return !s.empty() && !(s[0] >= '0' && s[0] <= '9');
}

std::string size_in_units(uint64_t bytes, unsigned unit_shift) {
  const uint64_t unit = uint64_t{1} << unit_shift;
  // Tenths of a unit, rounded up, without overflow for any size.
  const uint64_t whole = bytes >> unit_shift;
  const uint64_t rest = bytes & (unit - 1);
  // Rounding up can carry into the next whole unit: 2047 bytes with a shift of 10 give 1 * 10 +
  // (10230 + 1023) / 1024 = 20 tenths, printed as "2".
  uint64_t tenths = whole * 10 + (rest * 10 + unit - 1) / unit;
  std::string out = std::to_string(tenths / 10);
  if (tenths % 10) out += "." + std::to_string(tenths % 10);
  return out;
}

}  // namespace qv
