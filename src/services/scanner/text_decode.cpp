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

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// UTF-16 after a byte-order mark: a further mark right at the start picks the
// encoding instead.
std::string decode_after_utf16_mark(std::string_view rest, bool big_endian) {
  if (starts_with(rest, "\xEF\xBB\xBF")) return utf8_lossy(rest.substr(3));
  if (starts_with(rest, "\xFF\xFE")) return decode_utf16_lossy(rest.substr(2), false);
  if (starts_with(rest, "\xFE\xFF")) return decode_utf16_lossy(rest.substr(2), true);
  return decode_utf16_lossy(rest, big_endian);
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

}  // namespace qv
