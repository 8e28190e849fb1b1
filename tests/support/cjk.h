// Finds text written in a CJK script: the exported files of a book in a
// language without one must hold none outside the book's own content.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace qv::test {

// The first CJK character (ideographs, kana, hangul, CJK punctuation and
// full-width forms) with a little context around it; empty when there is none.
inline std::string first_cjk(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    const char32_t c = next_code_point(text, i);
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
      const size_t from = at < 40 ? 0 : at - 40;
      return std::string(text.substr(from, 80));
    }
  }
  return {};
}

}  // namespace qv::test
