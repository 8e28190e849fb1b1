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

// True when a file's bytes are no text decode_text_bytes can read: a NUL
// byte in a file that does not open with a UTF-16 byte-order mark, or bytes
// that only decode with replacement, more than eight of them and more than
// one byte in four replaced.
// Such a file is sent to no language model as source.
bool looks_binary(std::string_view bytes);

// How decode_text_bytes turns a file's bytes into text, decided once so that
// the file can then be decoded a piece at a time.
struct TextEncoding {
  enum class Kind { Utf8, Utf8Lossy, Utf16Le, Utf16Be, Gb18030 };
  Kind kind = Kind::Utf8;
  // Bytes of byte-order marks before the text.
  size_t skip = 0;
};

// Decides the encoding decode_text_bytes would use, from bytes fed in pieces
// of any size: the whole file, or as much of its start as is read.
class TextEncodingSniffer {
 public:
  void feed(std::string_view bytes);
  // `complete`: everything the file holds was fed. Otherwise a sequence cut
  // short where the feeding stopped counts as well formed.
  TextEncoding result(bool complete) const;

 private:
  std::string head_;   // the first bytes, for the byte-order marks
  std::string carry_;  // the start of a UTF-8 sequence the last piece cut
  bool utf8_ok_ = true;
  // The gb18030 decoder's pending bytes, and whether it met a fault.
  unsigned gb_first_ = 0, gb_second_ = 0, gb_third_ = 0;
  bool gb_ok_ = true;
};

// Decodes the bytes of one line (a piece of the text between line feeds, the
// byte-order marks left out) in `kind`, malformed input replaced by U+FFFD.
// Cut at line feeds, a file decodes line by line to the same text as whole.
std::string decode_line_bytes(std::string_view bytes, TextEncoding::Kind kind);

}  // namespace qv
