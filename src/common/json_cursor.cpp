#include "common/json_cursor.h"

#include <bit>
#include <cstring>

namespace qv::json_detail {

// Eight bytes are tested at once: in each mask below the lowest set bit marks
// the first such byte exactly (a borrow can only set bits above it).
size_t next_json_escape(std::string_view text, size_t from) {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const uint64_t quote = w ^ (kOnes * '"');
    const uint64_t backslash = w ^ (kOnes * '\\');
    const uint64_t mask =
        ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
    if (const uint64_t hits = mask & kHighs) return i + std::countr_zero(hits) / 8;
  }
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

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void JsonCursor::skip_space() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++at_;
  }
}

bool JsonCursor::take(char c) {
  skip_space();
  if (at_ >= text_.size() || text_[at_] != c) return false;
  ++at_;
  return true;
}

bool JsonCursor::at_end() {
  skip_space();
  return at_ == text_.size();
}

bool JsonCursor::null() {
  skip_space();
  if (text_.substr(at_, 4) != "null") return false;
  at_ += 4;
  return true;
}

bool JsonCursor::raw_key(std::string_view& out) {
  if (!take('"')) return false;
  const size_t end = next_json_escape(text_, at_);
  if (end >= text_.size() || text_[end] != '"') return false;
  out = text_.substr(at_, end - at_);
  at_ = end + 1;
  return true;
}

bool JsonCursor::string(std::string* out) {
  if (!take('"')) return false;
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
        if (out) append_utf8(*out, cp);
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

bool JsonCursor::u32(uint32_t& out) {
  skip_space();
  size_t i = at_;
  uint64_t n = 0;
  if (i < text_.size() && text_[i] == '0') {
    ++i;
  } else {
    for (; i < text_.size() && text_[i] >= '0' && text_[i] <= '9' && i - at_ <= 10; ++i) {
      n = n * 10 + static_cast<uint64_t>(text_[i] - '0');
    }
    if (i == at_) return false;
  }
  if (n > 0xFFFFFFFFull) return false;
  // A leading zero, more digits than a u32 holds, a fraction or an exponent.
  if (i < text_.size()) {
    const char c = text_[i];
    if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E') return false;
  }
  out = static_cast<uint32_t>(n);
  at_ = i;
  return true;
}

}  // namespace qv::json_detail
