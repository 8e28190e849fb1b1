/*
 * Checks how raw file bytes become text: which encoding is picked, what malformed bytes turn into,
 * and when bytes count as binary. Tables pair input bytes with the expected UTF-8, or with a yes
 * or no. The last test ties two paths together: bytes fed in pieces to a sniffer, then decoded
 * with the kind and offset it reports, must equal decode_text_bytes over the whole.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "services/scanner/text_decode.h"

namespace qv {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
};

// The length is explicit because a string built from a bare literal stops at its first NUL, and
// UTF-16 bytes are full of them. Count the bytes without the terminating NUL.
std::string S(const char* s, size_t n) {
  return std::string(s, n);
}

// Without a UTF-16 mark, valid UTF-8 wins, then bytes that are gb18030 throughout, then UTF-8 with
// U+FFFD for the bad parts. So E9 73 after "caf" becomes one Chinese character, while E9 20
// becomes a replacement and a space, as 20 cannot end a pair.
TEST(TextDecode, DecodesEveryEncodingTheFileMayHold) {
  // Literals are split before "a" or "0" because a hex escape swallows every hex digit that
  // follows it.
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"plain utf-8", "fn main() {}\n", "fn main() {}\n"},
      {"utf-8 mark removed once",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},
      {"utf-8 mark kept on invalid text",
       "\xEF\xBB\xBF"
       "a\xFF",
       "\xEF\xBB\xBF"
       "a\xEF\xBF\xBD"},
      {"utf-16le", S("\xFF\xFE\x41\x00", 4), "A"},
      {"utf-16le mark only", "\xFF\xFE", ""},
      {"utf-16le odd length", S("\xFF\xFE\x41\x00\x42", 5), "A\xEF\xBF\xBD"},
      {"utf-16le surrogate pair", S("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"utf-16le lone lead then letter", S("\xFF\xFE\x00\xD8\x41\x00", 6),
       "\xEF\xBF\xBD"
       "A"},
      {"utf-16le lone trail", S("\xFF\xFE\x00\xDC\x41\x00", 6),
       "\xEF\xBF\xBD"
       "A"},
      {"utf-16le lead at end", S("\xFF\xFE\x00\xD8", 4), "\xEF\xBF\xBD"},
      {"utf-16le lead and odd byte give one mark", S("\xFF\xFE\x00\xD8\x41", 5), "\xEF\xBF\xBD"},
      {"utf-16be", S("\xFE\xFF\x00\x41\x4E\x2D", 6), "A\xE4\xB8\xAD"},
      {"second mark picks utf-8",
       "\xFF\xFE\xEF\xBB\xBF"
       "ab",
       "ab"},
      {"second mark picks utf-16be", S("\xFF\xFE\xFE\xFF\x00\x41", 6), "A"},
      {"second mark picks utf-16le", S("\xFE\xFF\xFF\xFE\x41\x00", 6), "A"},
      {"utf-16 without mark that is utf-8", S("a\0b\0", 4), S("a\0b\0", 4)},
      {"windows-1252 word", "caf\xE9 ", "caf\xEF\xBF\xBD "},
      {"gb18030 two bytes", "caf\xE9\x73", "caf\xE9\x96\x9F"},
      {"gb18030 chinese", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"gb18030 euro byte", "\x80\xD6\xD0", "\xE2\x82\xAC\xE4\xB8\xAD"},
      {"gb18030 a3a0", "\xA3\xA0\xD6\xD0", "\xE3\x80\x80\xE4\xB8\xAD"},
      {"gb18030 four bytes bmp", "\x81\x30\x81\x30\x84\x31\xA4\x39", "\xC2\x80\xEF\xBF\xBF"},
      {"gb18030 four bytes special", "\x81\x35\xF4\x37", "\xEE\x9F\x87"},
      {"gb18030 four bytes supplementary", "\x95\x32\x82\x36\xE3\x32\x9A\x35",
       "\xF0\xA0\x80\x80\xF4\x8F\xBF\xBF"},
      {"gb18030 pointer without code point falls back", "\x84\x31\xA5\x30",
       "\xEF\xBF\xBD"
       "1\xEF\xBF\xBD"
       "0"},
      {"truncated four bytes fall back to utf-8", "\x81\x30\x81",
       "\xEF\xBF\xBD"
       "0\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text_bytes(c.bytes), c.text) << c.name;
  }
}

TEST(TextDecode, TellsBinaryFilesFromText) {
  std::string latin1_prose;
  for (int i = 0; i < 40; ++i) latin1_prose += "Le caf\xE9 est servi; d\xE9j\xE0 pr\xEAt. ";
  // Bytes that decode in no encoding, without a NUL among them.
  std::string noise;
  // 341 of the 512 bytes are FF, which starts no character in UTF-8 or gb18030; in the prose above
  // only 4 bytes of every 30 are bad.
  for (int i = 0; i < 512; ++i) noise += i % 3 == 0 ? 'a' : '\xFF';
  // A NUL makes unmarked bytes binary, but the zeros of marked UTF-16 do not.
  const struct {
    const char* name;
    std::string bytes;
    bool binary;
  } cases[] = {
      {"empty", "", false},
      {"utf-8", "int main() { return 0; } // \xE4\xB8\xAD\n", false},
      {"utf-16le with its mark", S("\xFF\xFE\x41\x00\x0A\x00", 6), false},
      {"gb18030", "\xD6\xD0\xCE\xC4\n", false},
      {"latin-1 prose, a few bytes replaced", latin1_prose, false},
      {"a short latin-1 word", "caf\xE9 ", false},
      {"a NUL byte", S("int x;\0\n", 8), true},
      {"mostly undecodable", noise, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_binary(c.bytes), c.binary) << c.name;
  }
}

// After a failed sequence only the lead is replaced and ASCII bytes are read again: 81 30 81 41
// gives U+FFFD, "0", then the pair 81 41. A bad second byte that is not ASCII goes with its lead,
// so 81 FF gives one mark.
TEST(TextDecode, Gb18030ReplacesMalformedSequencesLikeTheWebDecoder) {
  const DecodeCase cases[] = {
      {"lead then control byte", "\x81\x20", "\xEF\xBF\xBD "},
      {"lead then digit then ascii", "\x81\x30\x41",
       "\xEF\xBF\xBD"
       "0A"},
      {"three bytes then ascii", "\x81\x30\x81\x41",
       "\xEF\xBF\xBD"
       "0\xE4\xB8\x84"},
      {"byte ff",
       "\xFF"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"lone lead at end", "a\x81", "a\xEF\xBF\xBD"},
      {"lead then ff", "\x81\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_gb18030_lossy(c.bytes), c.text) << c.name;
    EXPECT_FALSE(decode_gb18030_strict(c.bytes).has_value()) << c.name;
  }
  EXPECT_EQ(decode_gb18030_strict("\xD6\xD0"
                                  "a\x81\x41")
                .value(),
            "\xE4\xB8\xAD"
            "a\xE4\xB8\x84");
  EXPECT_FALSE(decode_gb18030_strict("\xD6").has_value());
}

TEST(TextEncodingSniffer, AnyCutOfTheBytesDecidesAlike) {
  // Fed in pieces of any size, the sniffer decides as decode_text_bytes does
  // for the whole: the line decoder then gives the same text.
  std::mt19937 rng(11);
  const std::string alphabet("a\n\0\x81\x30\xD6\xD0\xE4\xB8\xAD\xFE\xFF\xEF\xBB\xBF\xF0\x9F", 17);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const size_t n = rng() % 12;
    for (size_t i = 0; i < n; ++i) bytes.push_back(alphabet[rng() % alphabet.size()]);
    // Pieces of 1 to 4 bytes cut marks and characters at different places; ten bytes in fours
    // arrive as 4, 4 and 2.
    const size_t piece = 1 + rng() % 4;
    TextEncodingSniffer sniffer;
    for (size_t i = 0; i < bytes.size(); i += piece) sniffer.feed(std::string_view(bytes).substr(i, piece));
    TextEncoding encoding = sniffer.result(true);
    // Must hold before the next line, where substr throws if the offset is past the end.
    ASSERT_LE(encoding.skip, bytes.size());
    ASSERT_EQ(decode_line_bytes(std::string_view(bytes).substr(encoding.skip), encoding.kind),
              decode_text_bytes(bytes))
        << round;
  }
}

}  // namespace
}  // namespace qv
