// Decoders that turn the bytes of a source file into UTF-8 text, following the
// web's decoders with replacement (UTF-8, UTF-16LE, UTF-16BE, gb18030).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// UTF-16 with replacement: lone surrogates and a final odd byte become U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian);

// gb18030 without replacement: the text, or nullopt at the first malformed
// sequence.
std::optional<std::string> decode_gb18030_strict(std::string_view bytes);

// gb18030 with replacement: each malformed sequence becomes U+FFFD.
std::string decode_gb18030_lossy(std::string_view bytes);

// The text of a file's bytes, whatever their encoding (never fails):
// - valid UTF-8, without one leading byte-order mark;
// - FF FE / FE FF: UTF-16LE / UTF-16BE (a second mark right after the first
//   one switches to the encoding it names);
// - EF BB BF but not valid UTF-8: lossy UTF-8, the mark kept as U+FEFF;
// - otherwise gb18030 when it decodes cleanly, else lossy UTF-8.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace qv
