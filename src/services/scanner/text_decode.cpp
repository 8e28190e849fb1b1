#include "services/scanner/text_decode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/text.h"

namespace qv {
namespace {

#include "services/scanner/gb18030_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;

// The code point of a four-byte gb18030 pointer, or 0 when it has none.
char32_t gb18030_ranges_code_point(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer >= 189000) return 0x10000 + (pointer - 189000);
  if (pointer == 7457) return 0xE7C7;
  // Last range whose start is at or below the pointer.
  const auto* end = std::end(kGb18030Ranges);
  const auto* it = std::upper_bound(std::begin(kGb18030Ranges), end, pointer,
                                    [](uint32_t p, const uint32_t(&r)[2]) { return p < r[0]; });
  --it;
  return (*it)[1] + (pointer - (*it)[0]);
}

// Runs the gb18030 decoder. With `strict`, stops at the first error and
// answers false.
bool gb18030_decode(std::string_view in, std::string& out, bool strict) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  out.reserve(n + n / 2);
  unsigned first = 0, second = 0, third = 0;
  // Bytes given back to the input after an error are re-read from `i`.
  size_t i = 0;
  // A small queue for the bytes an error puts back in front of the input
  // (never more than three at a time).
  unsigned char queue[8];
  size_t queued = 0, qpos = 0;
  auto error = [&]() -> bool {
    if (strict) return false;
    append_utf8(out, kReplacement);
    return true;
  };
  for (;;) {
    int byte;
    if (qpos < queued) {
      byte = queue[qpos++];
    } else if (i < n) {
      byte = p[i++];
    } else {
      byte = -1;
    }
    if (byte < 0) {
      if (first || second || third) {
        first = second = third = 0;
        if (!error()) return false;
      }
      return true;
    }
    auto prepend = [&](std::initializer_list<unsigned> bytes) {
      // Bytes still in the queue come after the ones put back.
      unsigned char rest[8];
      size_t rest_n = 0;
      while (qpos < queued) rest[rest_n++] = queue[qpos++];
      queued = 0;
      qpos = 0;
      for (unsigned b : bytes) queue[queued++] = static_cast<unsigned char>(b);
      for (size_t k = 0; k < rest_n; ++k) queue[queued++] = rest[k];
    };
    if (third) {
      if (byte < 0x30 || byte > 0x39) {
        prepend({second, third, static_cast<unsigned>(byte)});
        first = second = third = 0;
        if (!error()) return false;
        continue;
      }
      uint32_t pointer = (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                         (third - 0x81) * 10 + (byte - 0x30);
      first = second = third = 0;
      char32_t cp = gb18030_ranges_code_point(pointer);
      if (cp == 0) {
        if (!error()) return false;
        continue;
      }
      append_utf8(out, cp);
      continue;
    }
    if (second) {
      if (byte >= 0x81 && byte <= 0xFE) {
        third = byte;
        continue;
      }
      prepend({second, static_cast<unsigned>(byte)});
      first = second = 0;
      if (!error()) return false;
      continue;
    }
    if (first) {
      if (byte >= 0x30 && byte <= 0x39) {
        second = byte;
        continue;
      }
      unsigned lead = first;
      first = 0;
      char32_t cp = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
        unsigned offset = byte < 0x7F ? 0x40 : 0x41;
        cp = kGb18030TwoByte[(lead - 0x81) * 190 + (byte - offset)];
      }
      if (cp != 0) {
        append_utf8(out, cp);
        continue;
      }
      if (byte < 0x80) prepend({static_cast<unsigned>(byte)});
      if (!error()) return false;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else if (byte == 0x80) {
      append_utf8(out, 0x20AC);
    } else if (byte <= 0xFE) {
      first = byte;
    } else if (!error()) {
      return false;
    }
  }
}

// UTF-16 after a byte-order mark: a further mark right at the start picks the
// encoding instead.
std::string decode_after_utf16_mark(std::string_view rest, bool big_endian) {
  if (starts_with(rest, "\xEF\xBB\xBF")) return utf8_lossy(rest.substr(3));
  if (starts_with(rest, "\xFF\xFE")) return decode_utf16_lossy(rest.substr(2), false);
  if (starts_with(rest, "\xFE\xFF")) return decode_utf16_lossy(rest.substr(2), true);
  return decode_utf16_lossy(rest, big_endian);
}

// The number of bytes of a UTF-8 sequence by its first byte (1 for a byte
// that cannot start one; the validator judges it).
size_t utf8_sequence_length(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string decode_utf16_lossy(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  char32_t lead = 0;
  for (size_t k = 0; k < units; ++k) {
    unsigned b0 = p[2 * k], b1 = p[2 * k + 1];
    char32_t unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (lead) {
      char32_t l = lead;
      lead = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((l - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unit after a lone lead surrogate is read again on its own.
      append_utf8(out, kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  if (lead || bytes.size() % 2 != 0) append_utf8(out, kReplacement);
  return out;
}

std::optional<std::string> decode_gb18030_strict(std::string_view bytes) {
  std::string out;
  if (!gb18030_decode(bytes, out, true)) return std::nullopt;
  return out;
}

std::string decode_gb18030_lossy(std::string_view bytes) {
  std::string out;
  gb18030_decode(bytes, out, false);
  return out;
}

std::string decode_text_bytes(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
  }
  if (starts_with(bytes, "\xFF\xFE")) return decode_after_utf16_mark(bytes.substr(2), false);
  if (starts_with(bytes, "\xFE\xFF")) return decode_after_utf16_mark(bytes.substr(2), true);
  if (starts_with(bytes, "\xEF\xBB\xBF")) return utf8_lossy(bytes);
  if (auto text = decode_gb18030_strict(bytes)) return std::move(*text);
  return utf8_lossy(bytes);
}

bool looks_binary(std::string_view bytes) {
  if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF")) return false;
  if (bytes.find('\0') != std::string_view::npos) return true;
  if (is_valid_utf8(bytes) || decode_gb18030_strict(bytes)) return false;
  // Bytes of another encoding (Latin-1 prose, a name in a comment) keep a
  // file text while most of it still reads; random bytes replace about half.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::string text = utf8_lossy(bytes);
  size_t replaced = 0;
  for (size_t at = text.find(kReplacement); at != std::string::npos;
       at = text.find(kReplacement, at + kReplacement.size())) {
    ++replaced;
  }
  return replaced > 8 && replaced * 4 > bytes.size();
}

}  // namespace qv

namespace qv {

void TextEncodingSniffer::feed(std::string_view bytes) {
  if (head_.size() < 5) head_.append(bytes.substr(0, 5 - head_.size()));

  if (utf8_ok_) {
    std::string joined = carry_;
    joined.append(bytes);
    // A sequence cut at the end of the piece waits for the next one.
    size_t tail = 0;
    for (size_t i = 1; i <= 3 && i <= joined.size(); ++i) {
      auto c = static_cast<unsigned char>(joined[joined.size() - i]);
      if ((c & 0xC0) == 0x80) continue;
      if (utf8_sequence_length(c) > i) tail = i;
      break;
    }
    utf8_ok_ = is_valid_utf8(std::string_view(joined).substr(0, joined.size() - tail));
    carry_ = joined.substr(joined.size() - tail);
  }

  // The strict gb18030 decoder, keeping only whether it met a fault.
  for (size_t i = 0; gb_ok_ && i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (gb_third_) {
      if (byte < 0x30 || byte > 0x39) {
        gb_ok_ = false;
        break;
      }
      uint32_t pointer = (gb_first_ - 0x81) * (10 * 126 * 10) + (gb_second_ - 0x30) * (10 * 126) +
                         (gb_third_ - 0x81) * 10 + (byte - 0x30);
      gb_first_ = gb_second_ = gb_third_ = 0;
      if (gb18030_ranges_code_point(pointer) == 0) gb_ok_ = false;
    } else if (gb_second_) {
      if (byte >= 0x81 && byte <= 0xFE) {
        gb_third_ = byte;
      } else {
        gb_ok_ = false;
      }
    } else if (gb_first_) {
      if (byte >= 0x30 && byte <= 0x39) {
        gb_second_ = byte;
        continue;
      }
      const unsigned lead = gb_first_;
      gb_first_ = 0;
      char32_t cp = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
        unsigned offset = byte < 0x7F ? 0x40 : 0x41;
        cp = kGb18030TwoByte[(lead - 0x81) * 190 + (byte - offset)];
      }
      if (cp == 0) gb_ok_ = false;
    } else if (byte >= 0x81 && byte <= 0xFE) {
      gb_first_ = byte;
    } else if (byte == 0xFF) {
      gb_ok_ = false;
    }
  }
}

TextEncoding TextEncodingSniffer::result(bool complete) const {
  using Kind = TextEncoding::Kind;
  std::string_view head = head_;
  const bool utf8 = utf8_ok_ && (!complete || carry_.empty());
  if (utf8) return {Kind::Utf8, starts_with(head, "\xEF\xBB\xBF") ? size_t{3} : 0};
  for (auto [mark, big_endian] : {std::pair{"\xFF\xFE", false}, std::pair{"\xFE\xFF", true}}) {
    if (!starts_with(head, mark)) continue;
    std::string_view rest = head.substr(2);
    if (starts_with(rest, "\xEF\xBB\xBF")) return {Kind::Utf8Lossy, 5};
    if (starts_with(rest, "\xFF\xFE")) return {Kind::Utf16Le, 4};
    if (starts_with(rest, "\xFE\xFF")) return {Kind::Utf16Be, 4};
    return {big_endian ? Kind::Utf16Be : Kind::Utf16Le, 2};
  }
  if (starts_with(head, "\xEF\xBB\xBF")) return {Kind::Utf8Lossy, 0};
  const bool gb = gb_ok_ && (!complete || (!gb_first_ && !gb_second_ && !gb_third_));
  if (gb) return {Kind::Gb18030, 0};
  return {Kind::Utf8Lossy, 0};
}

std::string decode_line_bytes(std::string_view bytes, TextEncoding::Kind kind) {
  switch (kind) {
    case TextEncoding::Kind::Utf8:
      // Valid as a whole file; a line past what was examined may not be.
      return is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
    case TextEncoding::Kind::Utf8Lossy:
      return utf8_lossy(bytes);
    case TextEncoding::Kind::Utf16Le:
      return decode_utf16_lossy(bytes, false);
    case TextEncoding::Kind::Utf16Be:
      return decode_utf16_lossy(bytes, true);
    case TextEncoding::Kind::Gb18030:
      return decode_gb18030_lossy(bytes);
  }
  return utf8_lossy(bytes);
}

}  // namespace qv
