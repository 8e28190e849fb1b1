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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv::json_detail {

// The place of the first byte at or after `from` that a JSON string must
// escape (a control character, '"' or '\\'), or the text's size.
size_t next_json_escape(std::string_view text, size_t from);

// The small steps are always inlined: the readers built on it are compiled
// among many other sources at once, where the compiler stops inlining early.
#define QV_JSON_CURSOR_INLINE [[gnu::always_inline]] inline

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // A string: decoded into `out` when given, else only checked.
  QV_JSON_CURSOR_INLINE bool string(std::string* out) {
    if (!take('"')) return false;
    const size_t end = next_json_escape(text_, at_);
    if (end >= text_.size() || text_[end] != '"') return escaped_string(out);
    if (out) out->assign(text_.data() + at_, end - at_);
    at_ = end + 1;
    return true;
  }

  // "null"; nothing is taken when the next value is not null.
  QV_JSON_CURSOR_INLINE bool null() {
    skip_space();
    if (text_.size() - at_ < 4 || std::memcmp(text_.data() + at_, "null", 4) != 0) return false;
    at_ += 4;
    return true;
  }

  // A whole number from 0 to 4294967295, written plainly.
  QV_JSON_CURSOR_INLINE bool u32(uint32_t& out) {
    skip_space();
    const char* p = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    const char* first = p;
    uint64_t n = 0;
    if (p < end && *p == '0') {
      ++p;
    } else {
      // At most eleven digits are read, enough to tell a number too large.
      for (; p < end && *p >= '0' && *p <= '9' && p - first <= 10; ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
      }
      if (p == first) return false;
    }
    if (n > 0xFFFFFFFFull) return false;
    // A leading zero, more digits than a u32 holds, a fraction or an exponent.
    if (p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E')) {
      return false;
    }
    out = static_cast<uint32_t>(n);
    at_ = static_cast<size_t>(p - text_.data());
    return true;
  }

  // Only whitespace is left.
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

  // Takes `c` after any whitespace; nothing else is taken when it is not there.
  QV_JSON_CURSOR_INLINE bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // A key without escapes and the colon after it.
  QV_JSON_CURSOR_INLINE bool key(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    const char* p = start;
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    if (p == end || *p != '"') return false;
    out = std::string_view(start, static_cast<size_t>(p - start));
    at_ = static_cast<size_t>(p + 1 - text_.data());
    return take(':');
  }

  // The key `expected` and the colon after it, when they come next; else
  // nothing is taken.
  QV_JSON_CURSOR_INLINE bool key_is(std::string_view expected) {
    skip_space();
    const size_t n = expected.size();
    if (text_.size() - at_ < n + 2 || text_[at_] != '"' || text_[at_ + 1 + n] != '"' ||
        std::memcmp(text_.data() + at_ + 1, expected.data(), n) != 0) {
      return false;
    }
    at_ += n + 2;
    return take(':');
  }

  // An object: `member(key)` reads the value of each key in turn. A key given
  // twice is for `member` to refuse. `guess()` names the key likely to come
  // next, read without a search for its end.
  template <class Member, class Guess>
  QV_JSON_CURSOR_INLINE bool object(Member&& member, Guess&& guess) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view k = guess();
      if ((k.empty() || !key_is(k)) && !key(k)) return false;
      if (!member(k)) return false;
    } while (take(','));
    return take('}');
  }
  template <class Member>
  QV_JSON_CURSOR_INLINE bool object(Member&& member) {
    return object(member, [] { return std::string_view(); });
  }

  // An array: `element()` reads each element in turn.
  template <class Element>
  QV_JSON_CURSOR_INLINE bool array(Element&& element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!element()) return false;
    } while (take(','));
    return take(']');
  }

 private:
  // The rest of a string with an escape or a fault in it, from its first byte.
  bool escaped_string(std::string* out);

  QV_JSON_CURSOR_INLINE void skip_space() {
    const char* p = text_.data() + at_;
    const char* end = text_.data() + text_.size();
#ifdef __SSE2__
    // A line break and the indentation after it, up to 15 spaces, at once:
    // the shape of every line of a pretty file.
    if (end - p >= 17 && *p == '\n') {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const auto spaces =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(' '))));
      p += 1 + std::countr_one(spaces);
    }
#endif
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    at_ = static_cast<size_t>(p - text_.data());
  }

  std::string_view text_;
  size_t at_ = 0;
};

#undef QV_JSON_CURSOR_INLINE

}  // namespace qv::json_detail
