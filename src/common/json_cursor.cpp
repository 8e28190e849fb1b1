#include "common/json_cursor.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>

#include "common/text.h"

namespace qv::json_detail {

// Sixteen bytes are tested at once (eight where SSE2 is missing), then the
// last few one by one.
size_t next_json_escape(std::string_view text, size_t from) {
  size_t i = from;
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // A byte below 0x20 is its own minimum with 0x1F.
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(w, below_space), w));
    if (const int mask = _mm_movemask_epi8(hits)) {
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#else
  // In each mask the lowest set bit marks the first such byte exactly (a
  // borrow can only set bits above it).
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const uint64_t quote = w ^ (kOnes * '"');
    const uint64_t backslash = w ^ (kOnes * '\\');
    const uint64_t mask =
        ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
    if (const uint64_t hits = mask & kHighs) return i + std::countr_zero(hits) / 8;
  }
#endif
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return i;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool JsonCursor::escaped_string(std::string* out) {
  if (out) out->clear();
  size_t run = at_;  // start of the stretch not yet copied
  for (size_t i = next_json_escape(text_, at_);; i = next_json_escape(text_, at_)) {
    if (i >= text_.size()) return false;
    if (text_[i] == '"') {
      if (out) out->append(text_.data() + run, i - run);
      at_ = i + 1;
      return true;
    }
    if (text_[i] != '\\' || i + 1 >= text_.size()) return false;  // a control character
    if (out) out->append(text_.data() + run, i - run);
    char decoded = 0;
    size_t length = 2;
    switch (text_[i + 1]) {
      case '"':
      case '\\':
      case '/':
        decoded = text_[i + 1];
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u': {
        if (i + 6 > text_.size()) return false;
        uint32_t cp = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
          const int d = hex_digit(text_[k]);
          if (d < 0) return false;
          cp = cp << 4 | static_cast<uint32_t>(d);
        }
        // Surrogates, paired or not, are left to the strict reader.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (out) append_utf8(*out, static_cast<char32_t>(cp));
        length = 6;
        break;
      }
      default:
        return false;
    }
    if (out && length == 2) out->push_back(decoded);
    at_ = run = i + length;
  }
}

}  // namespace qv::json_detail
