// The PDF compactor, built as a module of its own (see pdf_compact.h): qpdf
// and the TLS stack it is linked with are loaded only by a PDF export.
#include <hb-subset.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace qv {
namespace {

using Glyphs = std::set<unsigned>;

// Glyphs shown per composite font (by its object), found by reading every
// text-showing operator of the content streams.
struct GlyphUse {
  // Selecting a font with "Tf" is enough to create its entry, so a font that is chosen but never
  // shows text has an empty set here. compact() merges these sets for fonts that share a program.
  std::map<QPDFObjGen, Glyphs> by_font;
  // Fonts whose glyphs could not be read (another encoding, a direct object).
  std::set<QPDFObjGen> unknown;
};

// A missing dictionary key reads as a null object, which is not a name, so callers can pass
// getKey() results directly and get false for an absent key. The name is given with its leading
// slash, as the PDF library spells it.
bool is_name(QPDFObjectHandle h, const char* name) {
  return h.isName() && h.getName() == name;
}

// The six white-space characters of PDF syntax. NUL is one of them, so this must not be swapped
// for isspace(), which also depends on the locale.
bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// A delimiter ends a word or a name without any space between, so "[(A)]TJ" still yields the word
// "TJ" and "/F1(" the name "/F1".
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// Callers rely on -1 for a character that is no hex digit: TextScan::hex() skips it, name() then
// takes a '#' literally, and read_to_unicode() gives up on the map.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A content stream's lexical scan, reduced to what decides glyph use: the
// font names given to "Tf" and the strings shown by "Tj", "'", '"' and "TJ".
// (The tokenizer of the PDF library builds a token for every space and
// number, which is ten times slower on a long book.) False for content it
// does not read: inline images.
class TextScan {
 public:
  // Keeps only a view, so the content must outlive the scan.
  explicit TextScan(std::string_view content) : s_(content) {}

  // Walks the content once, collecting operands until an operator word uses them, and hands the
  // callbacks decoded bytes in stream order. Each branch moves the position forward by at least
  // one byte, so the loop ends on malformed input too. The position is not reset, so an object
  // serves for a single run.
  template <class OnFont, class OnText>
  bool run(OnFont&& on_font, OnText&& on_text) {
    // The latest name seen. In "/F1 12 Tf" the size stands between the name and the operator, so
    // the name has to be remembered past the number.
    std::string last_name;
    std::vector<std::string> strings;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (is_space(c)) {
        ++i_;
      } else if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else if (c == '(') {
        // Strings must be skipped as a unit: their bytes may hold anything, including text that
        // looks like an operator or a '%' that would otherwise start a comment.
        strings.push_back(literal());
      } else if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
        // A dictionary's opening "<<" must be told from a hex string's "<". The closing ">>" needs
        // no such care and is passed over as two delimiters.
        i_ += 2;
      } else if (c == '<') {
        strings.push_back(hex());
      } else if (c == '/') {
        last_name = name();
      } else if (is_delimiter(c)) {
        // The brackets of a "TJ" array land here and are dropped; its strings simply gather in the
        // list until the operator comes.
        ++i_;
      } else {
        size_t start = i_;
        while (i_ < s_.size() && !is_space(s_[i_]) && !is_delimiter(s_[i_])) ++i_;
        // Never empty, since this branch is entered on a character that is neither space nor
        // delimiter. That makes the word[0] tests below valid.
        std::string_view word = s_.substr(start, i_ - start);
        // The raw image bytes that follow could look like strings or operators, so the scan stops
        // rather than report wrong glyphs. The caller then cuts no font at all.
        if (word == "BI") return false;
        if (word == "Tf") {
          on_font(last_name);
        } else if (word == "Tj" || word == "'" || word == "\"") {
          // These operators take one string, the last operand; the two numbers that '"' takes
          // before it are never put in the list.
          if (!strings.empty()) on_text(strings.back());
        } else if (word == "TJ") {
          // An array may hold several strings with spacing numbers between: "[(A) -120 (B)] TJ"
          // reports both strings.
          for (const std::string& text : strings) on_text(text);
        }
        bool is_number = (word[0] >= '0' && word[0] <= '9') || word[0] == '-' || word[0] == '+' ||
                         word[0] == '.';
        // An operator uses up its operands, so strings of an earlier one must not reach the next
        // "TJ". Numbers keep the list, because inside a "TJ" array they stand between strings that
        // belong together.
        if (!is_number) strings.clear();
      }
    }
    return true;
  }

 private:
  // Decodes a "(...)" string, starting on its opening parenthesis and leaving the position after
  // the closing one. The bytes must be exact, because on_text pairs them up into glyph numbers:
  // one byte lost or added would shift every pair after it.
  std::string literal() {
    std::string out;
    // Balanced parentheses may stand in a string unescaped, so only the one that brings the depth
    // back to 0 ends it: "(a(b)c)" gives "a(b)c".
    int depth = 1;
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        char e = s_[i_++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          // A backslash at the end of a line continues the string and adds nothing. The line end
          // may be CR, LF or the pair CR LF, which counts as one.
          case '\r':
            if (i_ < s_.size() && s_[i_] == '\n') ++i_;
            break;
          case '\n':
            break;
          default:
            if (e >= '0' && e <= '7') {
              // Up to three octal digits: "\053" gives 5 * 8 + 3 = 43, the byte 0x2B. Fewer are
              // allowed, and the first character that is no octal digit ends the number and stays
              // unread.
              int value = e - '0';
              for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
                value = value * 8 + (s_[i_++] - '0');
              }
              // Three digits can reach 0777 = 511, so the high bit is dropped to fit a byte.
              out += static_cast<char>(value & 0xFF);
            } else {
              // Covers the escaped parentheses and backslash; before any other character the
              // backslash is ignored.
              out += e;
            }
        }
      } else if (c == '(') {
        ++depth;
        out += c;
      } else if (c == ')') {
        if (--depth == 0) break;
        out += c;
      } else {
        out += c;
      }
    }
    return out;
  }

  // Decodes a "<...>" string two digits at a time, passing over spaces and other characters that
  // are no digits.
  std::string hex() {
    std::string out;
    int high = -1;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '>') {
      int v = hex_value(s_[i_++]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    // A missing last digit counts as 0, as PDF syntax has it: "<48656>" gives the bytes 48 65 60.
    if (high >= 0) out += static_cast<char>(high * 16);
    // Steps over the '>'. In an unterminated string this leaves the position one past the end,
    // which is why the loops compare with "<" and not "!=".
    ++i_;
    return out;
  }

  // Keeps the leading slash, since the result is used as a key of the /Font dictionary. "#" and
  // two hex digits stand for one byte, so "/F#31" and "/F1" name the same font; without decoding,
  // the lookup would miss it.
  std::string name() {
    std::string out = "/";
    ++i_;
    while (i_ < s_.size() && !is_space(s_[i_]) && !is_delimiter(s_[i_])) {
      if (s_[i_] == '#' && i_ + 2 < s_.size() && hex_value(s_[i_ + 1]) >= 0 &&
          hex_value(s_[i_ + 2]) >= 0) {
        out += static_cast<char>(hex_value(s_[i_ + 1]) * 16 + hex_value(s_[i_ + 2]));
        i_ += 3;
      } else {
        out += s_[i_++];
      }
    }
    return out;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Returns the bytes after undoing the general filters such as Flate. The library throws when a
// stream uses a filter it cannot undo here; compact_file() catches that and gives up on the whole
// file.
std::string stream_bytes(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Adds the glyphs that one content stream (with its resources) shows. False
// when it cannot be read.
bool scan_content(const std::string& content, QPDFObjectHandle resources, GlyphUse& use) {
  QPDFObjectHandle fonts =
      resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  // The set of the font now selected, or null when its text is not to be counted. It points into
  // use.by_font, whose nodes do not move as other fonts are added, so it stays valid.
  Glyphs* glyphs = nullptr;
  auto on_font = [&](const std::string& name) {
    glyphs = nullptr;
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
    // Simple fonts are passed over without a mark in `unknown`, because compact() cuts only
    // composite fonts and needs no glyphs of the others.
    if (!font.isDictionary() || !is_name(font.getKey("/Subtype"), "/Type0")) return;
    if (!font.isIndirect() || !is_name(font.getKey("/Encoding"), "/Identity-H")) {
      // Text in this font cannot be turned into glyph numbers, so the font is marked and compact()
      // leaves its program whole.
      use.unknown.insert(font.getObjGen());
      return;
    }
    glyphs = &use.by_font[font.getObjGen()];
  };
  // Two bytes per character, which with Identity-H and an identity
  // CID-to-glyph map is the glyph number.
  auto on_text = [&](const std::string& bytes) {
    if (!glyphs) return;
    // The high byte comes first: the bytes 01 2C give glyph 0x012C = 300. An odd byte at the end
    // makes no pair and is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      glyphs->insert((static_cast<unsigned char>(bytes[i]) << 8) |
                     static_cast<unsigned char>(bytes[i + 1]));
    }
  };
  return TextScan(content).run(on_font, on_text);
}

// Reads every content stream of the document (pages and the forms they
// draw). False when something could draw text that was not read.
bool scan_glyphs(QPDF& pdf, GlyphUse& use) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle object = page.getObjectHandle();
    QPDFObjectHandle annots = object.getKey("/Annots");
    if (annots.isArray()) {
      for (QPDFObjectHandle annot : annots.aitems()) {
        // An appearance stream can draw text of its own and is not scanned, so one such annotation
        // is enough to rule out cutting for the document.
        if (annot.isDictionary() && annot.hasKey("/AP")) return false;
      }
    }
    std::string content;
    QPDFObjectHandle contents = object.getKey("/Contents");
    if (contents.isStream()) {
      content = stream_bytes(contents);
    } else if (contents.isArray()) {
      for (QPDFObjectHandle part : contents.aitems()) {
        if (!part.isStream()) return false;
        content += stream_bytes(part);
        // A page's content may be split between any two tokens, so the parts are read as one text,
        // with a newline to keep the last word of one from joining the first of the next. A font
        // chosen in one part thereby still holds in the following ones.
        content += '\n';
      }
    }
    // getAttribute also finds resources that the page inherits from its parent nodes, where a
    // plain getKey on the page would miss them.
    if (!scan_content(content, page.getAttribute("/Resources", false), use)) return false;
    bool ok = true;
    // The flag asks for nested forms too. The walk cannot be stopped from the callback, so after a
    // failure `ok` just keeps the remaining forms from being scanned.
    page.forEachFormXObject(
        true, [&](QPDFObjectHandle& form, QPDFObjectHandle&, std::string const&) {
          ok = ok && scan_content(stream_bytes(form), form.getDict().getKey("/Resources"), use);
        });
    if (!ok) return false;
  }
  return true;
}

// One composite TrueType font of the document and its program.
struct CompositeFont {
  // The same key that GlyphUse is indexed by, which is how compact() finds the glyphs of this
  // font.
  QPDFObjGen id;
  QPDFObjectHandle font;  // the Type0 font
  // Holds the /FontFile2 entry that compact() redirects to the shared stream.
  QPDFObjectHandle descriptor;
  QPDFObjectHandle program;  // the /FontFile2 stream
  bool identity = false;     // glyphs are addressed by their numbers
};

// Goes through all objects of the file rather than the pages' resources, so each font object comes
// up once however many pages use it. Fonts that do not have the expected shape are left out and
// thereby stay untouched.
std::vector<CompositeFont> composite_fonts(QPDF& pdf) {
  std::vector<CompositeFont> fonts;
  for (QPDFObjectHandle obj : pdf.getAllObjects()) {
    if (!obj.isDictionary() || !is_name(obj.getKey("/Type"), "/Font") ||
        !is_name(obj.getKey("/Subtype"), "/Type0")) {
      continue;
    }
    QPDFObjectHandle descendants = obj.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1) continue;
    QPDFObjectHandle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary() || !is_name(cid.getKey("/Subtype"), "/CIDFontType2")) continue;
    QPDFObjectHandle descriptor = cid.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) continue;
    QPDFObjectHandle program = descriptor.getKey("/FontFile2");
    // The program must be an object of its own, since compact() makes several descriptors refer to
    // the same one.
    if (!program.isStream() || !program.isIndirect()) continue;
    QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
    // A missing /CIDToGIDMap means identity by default. Both conditions are needed for a two-byte
    // code in the text to be the glyph number: the encoding maps code to CID, this map CID to
    // glyph.
    bool identity = (map.isNull() || is_name(map, "/Identity")) &&
                    is_name(obj.getKey("/Encoding"), "/Identity-H");
    fonts.push_back({obj.getObjGen(), obj, descriptor, program, identity});
  }
  return fonts;
}

// The characters of a font program's character map that share a glyph with
// another: many CJK faces draw a radical (U+2F6C ⽬) and its ideograph (U+76EE
// 目) with one glyph, or a middle dot of two blocks alike.
using SharedGlyphs = std::map<unsigned, std::vector<unsigned>>;

// Inverts the program's character map, from glyph to characters, and keeps the entries with two or
// more. The characters of an entry are in ascending order, because the set is walked that way;
// retell_shared_glyphs() depends on it when two rank alike.
SharedGlyphs shared_glyphs(const std::string& program) {
  // The blob refers to the bytes of `program` without copying them, so the string must stay alive
  // and unchanged until the face is destroyed.
  hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  // The face holds its own reference, so this gives up only ours.
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(face, unicodes);
  SharedGlyphs by_glyph;
  // HB_SET_VALUE_INVALID as the start makes hb_set_next deliver the first member.
  for (hb_codepoint_t u = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &u);) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(font, u, &glyph)) by_glyph[glyph].push_back(u);
  }
  hb_set_destroy(unicodes);
  hb_font_destroy(font);
  hb_face_destroy(face);
  std::erase_if(by_glyph, [](const auto& entry) { return entry.second.size() < 2; });
  return by_glyph;
}

bool is_radical(unsigned u) {
  return u >= 0x2E80 && u <= 0x2FDF;  // CJK Radicals Supplement, Kangxi Radicals
}

// The characters of a ToUnicode map: code → the UTF-16 text it stands for.
// None when the map holds what is not read here.
std::optional<std::map<unsigned, std::u16string>> read_to_unicode(const std::string& cmap) {
  std::map<unsigned, std::u16string> out;
  // The digits were checked when the words were split, so hex_value cannot give -1 here.
  auto number = [](const std::string& hex) {
    unsigned value = 0;
    for (char c : hex) value = value * 16 + static_cast<unsigned>(hex_value(c));
    return value;
  };
  // Four digits make one UTF-16 unit: "D841DE28" gives two units, a surrogate pair. Leftover
  // digits at the end are dropped.
  auto text = [](const std::string& hex) {
    std::u16string units;
    for (size_t i = 0; i + 3 < hex.size(); i += 4) {
      unsigned unit = 0;
      for (size_t k = 0; k < 4; ++k)
        unit = unit * 16 + static_cast<unsigned>(hex_value(hex[i + k]));
      units += static_cast<char16_t>(unit);
    }
    return units;
  };
  // The words of the map: hex strings (without their brackets), '[', ']' and
  // the other words.
  std::vector<std::string> words;
  // The first pass splits the map into words, the second reads only the bfchar and bfrange
  // sections and passes over everything else, such as the header and the code space.
  for (size_t i = 0; i < cmap.size();) {
    char c = cmap[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < cmap.size() && cmap[i] != '\n' && cmap[i] != '\r') ++i;
    } else if (c == '<' && i + 1 < cmap.size() && cmap[i + 1] == '<') {
      words.emplace_back("<<");
      i += 2;
    } else if (c == '<') {
      size_t end = cmap.find('>', i);
      if (end == std::string::npos) return std::nullopt;
      std::string hex;
      for (size_t k = i + 1; k < end; ++k) {
        if (hex_value(cmap[k]) >= 0)
          hex += cmap[k];
        else if (!is_space(cmap[k]))
          return std::nullopt;
      }
      // The '#' marks a hex string, so that the second pass can tell <0041>, kept as "#0041", from
      // a bare word 0041.
      words.push_back("#" + hex);
      i = end + 1;
    } else if (c == '[' || c == ']') {
      words.emplace_back(1, c);
      ++i;
    } else {
      size_t start = i;
      while (i < cmap.size() && !is_space(cmap[i]) && cmap[i] != '<' && cmap[i] != '[' &&
             cmap[i] != ']') {
        ++i;
      }
      words.push_back(cmap.substr(start, i - start));
    }
  }
  auto hex_at = [&](size_t k) { return k < words.size() && words[k].starts_with('#'); };
  for (size_t k = 0; k < words.size(); ++k) {
    if (words[k] == "beginbfchar") {
      for (++k; k < words.size() && words[k] != "endbfchar"; k += 2) {
        // Each entry is a pair of hex strings. A target in another form, such as a glyph name,
        // makes the whole map unread: a partial result would lose entries when the map is written
        // back.
        if (!hex_at(k) || !hex_at(k + 1)) return std::nullopt;
        out[number(words[k].substr(1))] = text(words[k + 1].substr(1));
      }
    } else if (words[k] == "beginbfrange") {
      for (++k; k < words.size() && words[k] != "endbfrange";) {
        if (!hex_at(k) || !hex_at(k + 1)) return std::nullopt;
        const unsigned low = number(words[k].substr(1));
        const unsigned high = number(words[k + 1].substr(1));
        // A reversed range, or one of more than 0x10000 codes, is taken as a map not understood.
        if (high < low || high - low > 0xFFFF) return std::nullopt;
        k += 2;
        if (hex_at(k)) {
          // Consecutive codes, the last UTF-16 unit counting up.
          std::u16string first = text(words[k].substr(1));
          if (first.empty()) return std::nullopt;
          // For example <0010> <0012> <4E00> gives 0x10 → 4E00, 0x11 → 4E01 and 0x12 → 4E02.
          for (unsigned code = low; code <= high; ++code) {
            out[code] = first;
            ++first.back();
          }
          ++k;
        } else if (k < words.size() && words[k] == "[") {
          // The bracketed form gives each code its own text, in order from `low`.
          unsigned code = low;
          for (++k; k < words.size() && words[k] != "]"; ++k, ++code) {
            if (!hex_at(k)) return std::nullopt;
            out[code] = text(words[k].substr(1));
          }
          ++k;
        } else {
          return std::nullopt;
        }
      }
    }
  }
  return out;
}

// Characters above U+FFFF become a surrogate pair: for U+20628 the rest is 0x10628, whose upper
// bits 0x41 give D841 and lower ten bits 0x228 give DE28.
std::u16string utf16(unsigned u) {
  if (u < 0x10000) return std::u16string(1, static_cast<char16_t>(u));
  u -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (u >> 10)), static_cast<char16_t>(0xDC00 + (u & 0x3FF))};
}

// The reverse of utf16(). None for an empty text, a lone surrogate or several characters, such as
// the letters of a ligature; the callers leave those entries as they are.
std::optional<unsigned> single_code_point(const std::u16string& units) {
  if (units.size() == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) return units[0];
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 &&
      units[1] <= 0xDFFF) {
    return 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u);
  }
  return std::nullopt;
}

// A ToUnicode map of codes of `code_bytes` bytes (2 for a composite font, 1
// for a font of drawn glyphs).
std::string to_unicode_cmap(const std::map<unsigned, std::u16string>& map, int code_bytes) {
  // The mask keeps the output within `digits`, so it fits the buffer, and lets hex(0xFFFF, digits)
  // below give "FF" or "FFFF" as the end of the code space. Text units always take the default
  // four digits.
  auto hex = [](unsigned value, int digits = 4) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value & (digits == 2 ? 0xFF : 0xFFFF));
    return std::string(buffer);
  };
  const int digits = code_bytes == 1 ? 2 : 4;
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<" +
      hex(0, digits) + "> <" + hex(0xFFFF, digits) + ">\nendcodespacerange\n";
  auto it = map.begin();
  while (it != map.end()) {
    size_t n = 0;
    std::string block;
    // One bfchar section may hold at most 100 entries, so 250 of them come out as sections of 100,
    // 100 and 50. The count is written before the entries, hence the separate block.
    for (; it != map.end() && n < 100; ++it, ++n) {
      block += "<" + hex(it->first, digits) + "> <";
      for (char16_t unit : it->second) block += hex(unit);
      block += ">\n";
    }
    out += std::to_string(n) + " beginbfchar\n" + block + "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// The print view tells the character of a glyph by the first one the font's
// map gives it, so a glyph shared by a radical and its ideograph copies out as
// the radical (⽬录 for 目录). Each such glyph is told anew: by a character
// the printed text holds, else by one that is no radical, else as it was.
void retell_shared_glyphs(QPDFObjectHandle font, const SharedGlyphs& shared,
                          const std::set<unsigned>& written) {
  QPDFObjectHandle stream = font.getKey("/ToUnicode");
  // A font without a map is left without one.
  if (!stream.isStream()) return;
  auto map = read_to_unicode(stream_bytes(stream));
  if (!map) return;
  bool changed = false;
  for (auto& [glyph, units] : *map) {
    // The map's codes are looked up as glyph numbers, which is right only for a font with
    // `identity` set; compact() checks that before calling.
    auto candidates = shared.find(glyph);
    auto told = single_code_point(units);
    if (candidates == shared.end() || !told) continue;
    // Lower is better: 0 for an ideograph or other character in the printed text, 1 for a radical
    // in it, 2 for a non-radical not in it, 3 for a radical not in it. With ⽬ told and 目 printed,
    // rank 3 loses to rank 0 and the glyph becomes 目.
    auto rank = [&](unsigned u) { return (written.count(u) ? 0 : 2) + (is_radical(u) ? 1 : 0); };
    unsigned best = *told;
    for (unsigned u : candidates->second) {
      // Strictly less, so on a tie the character told so far stays, and among equal candidates the
      // lowest code point wins.
      if (rank(u) < rank(best)) best = u;
    }
    if (best != *told) {
      units = utf16(best);
      changed = true;
    }
  }
  if (changed) {
    // The null filter and parameters declare the new data as uncompressed; the writer compresses
    // it when the file is saved.
    stream.replaceStreamData(to_unicode_cmap(*map, 2), QPDFObjectHandle::newNull(),
                             QPDFObjectHandle::newNull());
  }
}

// The ideograph each radical is drawn like (its compatibility decomposition,
// else the ideograph Unicode names as its equivalent).
constexpr std::pair<unsigned, unsigned> kRadicalIdeographs[] = {
    {0x2E81, 0x5382},  {0x2E82, 0x4E5B},  {0x2E83, 0x4E5A},  {0x2E84, 0x4E59},  {0x2E85, 0x4EBB},
    {0x2E86, 0x5182},  {0x2E87, 0x20628}, {0x2E88, 0x5200},  {0x2E89, 0x5202},  {0x2E8A, 0x535C},
    {0x2E8B, 0x353E},  {0x2E8C, 0x5C0F},  {0x2E8D, 0x5C0F},  {0x2E8E, 0x5140},  {0x2E8F, 0x5C23},
    {0x2E90, 0x5C22},  {0x2E91, 0x21BC2}, {0x2E92, 0x5DF3},  {0x2E93, 0x5E7A},  {0x2E94, 0x5F51},
    {0x2E95, 0x2B739}, {0x2E96, 0x5FC4},  {0x2E97, 0x5FC3},  {0x2E98, 0x624C},  {0x2E99, 0x6535},
    {0x2E9B, 0x65E1},  {0x2E9C, 0x65E5},  {0x2E9D, 0x6708},  {0x2E9E, 0x6B7A},  {0x2E9F, 0x6BCD},
    {0x2EA0, 0x6C11},  {0x2EA1, 0x6C35},  {0x2EA2, 0x6C3A},  {0x2EA3, 0x706C},  {0x2EA4, 0x722B},
    {0x2EA5, 0x722B},  {0x2EA6, 0x4E2C},  {0x2EA7, 0x725B},  {0x2EA8, 0x72AD},  {0x2EA9, 0x738B},
    {0x2EAA, 0x24D14}, {0x2EAB, 0x76EE},  {0x2EAC, 0x793A},  {0x2EAD, 0x793B},  {0x2EAE, 0x25AD7},
    {0x2EAF, 0x7CF9},  {0x2EB0, 0x7E9F},  {0x2EB1, 0x7F53},  {0x2EB2, 0x7F52},  {0x2EB3, 0x34C1},
    {0x2EB4, 0x5197},  {0x2EB5, 0x2626B}, {0x2EB6, 0x7F8A},  {0x2EB7, 0x2634C}, {0x2EB8, 0x2634B},
    {0x2EB9, 0x8002},  {0x2EBA, 0x8080},  {0x2EBB, 0x807F},  {0x2EBC, 0x8089},  {0x2EBD, 0x26951},
    {0x2EBE, 0x8279},  {0x2EBF, 0x8279},  {0x2EC0, 0x8279},  {0x2EC1, 0x864E},  {0x2EC2, 0x8864},
    {0x2EC3, 0x8980},  {0x2EC4, 0x897F},  {0x2EC5, 0x89C1},  {0x2EC6, 0x89D2},  {0x2EC7, 0x278B2},
    {0x2EC8, 0x8BA0},  {0x2EC9, 0x8D1D},  {0x2ECA, 0x27FB7}, {0x2ECB, 0x8F66},  {0x2ECC, 0x8FB6},
    {0x2ECD, 0x8FB6},  {0x2ECE, 0x8FB6},  {0x2ECF, 0x9091},  {0x2ED0, 0x9485},  {0x2ED1, 0x9577},
    {0x2ED2, 0x9578},  {0x2ED3, 0x957F},  {0x2ED4, 0x95E8},  {0x2ED5, 0x28E0F}, {0x2ED6, 0x961D},
    {0x2ED7, 0x96E8},  {0x2ED8, 0x9752},  {0x2ED9, 0x97E6},  {0x2EDA, 0x9875},  {0x2EDB, 0x98CE},
    {0x2EDC, 0x98DE},  {0x2EDD, 0x98DF},  {0x2EDE, 0x2967F}, {0x2EDF, 0x98E0},  {0x2EE0, 0x9963},
    {0x2EE1, 0x29810}, {0x2EE2, 0x9A6C},  {0x2EE3, 0x9AA8},  {0x2EE4, 0x9B3C},  {0x2EE5, 0x9C7C},
    {0x2EE6, 0x9E1F},  {0x2EE7, 0x5364},  {0x2EE8, 0x9EA6},  {0x2EE9, 0x9EC4},  {0x2EEA, 0x9EFE},
    {0x2EEB, 0x6589},  {0x2EEC, 0x9F50},  {0x2EED, 0x6B6F},  {0x2EEE, 0x9F7F},  {0x2EEF, 0x7ADC},
    {0x2EF0, 0x9F99},  {0x2EF1, 0x9F9C},  {0x2EF2, 0x4E80},  {0x2EF3, 0x9F9F},  {0x2F00, 0x4E00},
    {0x2F01, 0x4E28},  {0x2F02, 0x4E36},  {0x2F03, 0x4E3F},  {0x2F04, 0x4E59},  {0x2F05, 0x4E85},
    {0x2F06, 0x4E8C},  {0x2F07, 0x4EA0},  {0x2F08, 0x4EBA},  {0x2F09, 0x513F},  {0x2F0A, 0x5165},
    {0x2F0B, 0x516B},  {0x2F0C, 0x5182},  {0x2F0D, 0x5196},  {0x2F0E, 0x51AB},  {0x2F0F, 0x51E0},
    {0x2F10, 0x51F5},  {0x2F11, 0x5200},  {0x2F12, 0x529B},  {0x2F13, 0x52F9},  {0x2F14, 0x5315},
    {0x2F15, 0x531A},  {0x2F16, 0x5338},  {0x2F17, 0x5341},  {0x2F18, 0x535C},  {0x2F19, 0x5369},
    {0x2F1A, 0x5382},  {0x2F1B, 0x53B6},  {0x2F1C, 0x53C8},  {0x2F1D, 0x53E3},  {0x2F1E, 0x56D7},
    {0x2F1F, 0x571F},  {0x2F20, 0x58EB},  {0x2F21, 0x5902},  {0x2F22, 0x590A},  {0x2F23, 0x5915},
    {0x2F24, 0x5927},  {0x2F25, 0x5973},  {0x2F26, 0x5B50},  {0x2F27, 0x5B80},  {0x2F28, 0x5BF8},
    {0x2F29, 0x5C0F},  {0x2F2A, 0x5C22},  {0x2F2B, 0x5C38},  {0x2F2C, 0x5C6E},  {0x2F2D, 0x5C71},
    {0x2F2E, 0x5DDB},  {0x2F2F, 0x5DE5},  {0x2F30, 0x5DF1},  {0x2F31, 0x5DFE},  {0x2F32, 0x5E72},
    {0x2F33, 0x5E7A},  {0x2F34, 0x5E7F},  {0x2F35, 0x5EF4},  {0x2F36, 0x5EFE},  {0x2F37, 0x5F0B},
    {0x2F38, 0x5F13},  {0x2F39, 0x5F50},  {0x2F3A, 0x5F61},  {0x2F3B, 0x5F73},  {0x2F3C, 0x5FC3},
    {0x2F3D, 0x6208},  {0x2F3E, 0x6236},  {0x2F3F, 0x624B},  {0x2F40, 0x652F},  {0x2F41, 0x6534},
    {0x2F42, 0x6587},  {0x2F43, 0x6597},  {0x2F44, 0x65A4},  {0x2F45, 0x65B9},  {0x2F46, 0x65E0},
    {0x2F47, 0x65E5},  {0x2F48, 0x66F0},  {0x2F49, 0x6708},  {0x2F4A, 0x6728},  {0x2F4B, 0x6B20},
    {0x2F4C, 0x6B62},  {0x2F4D, 0x6B79},  {0x2F4E, 0x6BB3},  {0x2F4F, 0x6BCB},  {0x2F50, 0x6BD4},
    {0x2F51, 0x6BDB},  {0x2F52, 0x6C0F},  {0x2F53, 0x6C14},  {0x2F54, 0x6C34},  {0x2F55, 0x706B},
    {0x2F56, 0x722A},  {0x2F57, 0x7236},  {0x2F58, 0x723B},  {0x2F59, 0x723F},  {0x2F5A, 0x7247},
    {0x2F5B, 0x7259},  {0x2F5C, 0x725B},  {0x2F5D, 0x72AC},  {0x2F5E, 0x7384},  {0x2F5F, 0x7389},
    {0x2F60, 0x74DC},  {0x2F61, 0x74E6},  {0x2F62, 0x7518},  {0x2F63, 0x751F},  {0x2F64, 0x7528},
    {0x2F65, 0x7530},  {0x2F66, 0x758B},  {0x2F67, 0x7592},  {0x2F68, 0x7676},  {0x2F69, 0x767D},
    {0x2F6A, 0x76AE},  {0x2F6B, 0x76BF},  {0x2F6C, 0x76EE},  {0x2F6D, 0x77DB},  {0x2F6E, 0x77E2},
    {0x2F6F, 0x77F3},  {0x2F70, 0x793A},  {0x2F71, 0x79B8},  {0x2F72, 0x79BE},  {0x2F73, 0x7A74},
    {0x2F74, 0x7ACB},  {0x2F75, 0x7AF9},  {0x2F76, 0x7C73},  {0x2F77, 0x7CF8},  {0x2F78, 0x7F36},
    {0x2F79, 0x7F51},  {0x2F7A, 0x7F8A},  {0x2F7B, 0x7FBD},  {0x2F7C, 0x8001},  {0x2F7D, 0x800C},
    {0x2F7E, 0x8012},  {0x2F7F, 0x8033},  {0x2F80, 0x807F},  {0x2F81, 0x8089},  {0x2F82, 0x81E3},
    {0x2F83, 0x81EA},  {0x2F84, 0x81F3},  {0x2F85, 0x81FC},  {0x2F86, 0x820C},  {0x2F87, 0x821B},
    {0x2F88, 0x821F},  {0x2F89, 0x826E},  {0x2F8A, 0x8272},  {0x2F8B, 0x8278},  {0x2F8C, 0x864D},
    {0x2F8D, 0x866B},  {0x2F8E, 0x8840},  {0x2F8F, 0x884C},  {0x2F90, 0x8863},  {0x2F91, 0x897E},
    {0x2F92, 0x898B},  {0x2F93, 0x89D2},  {0x2F94, 0x8A00},  {0x2F95, 0x8C37},  {0x2F96, 0x8C46},
    {0x2F97, 0x8C55},  {0x2F98, 0x8C78},  {0x2F99, 0x8C9D},  {0x2F9A, 0x8D64},  {0x2F9B, 0x8D70},
    {0x2F9C, 0x8DB3},  {0x2F9D, 0x8EAB},  {0x2F9E, 0x8ECA},  {0x2F9F, 0x8F9B},  {0x2FA0, 0x8FB0},
    {0x2FA1, 0x8FB5},  {0x2FA2, 0x9091},  {0x2FA3, 0x9149},  {0x2FA4, 0x91C6},  {0x2FA5, 0x91CC},
    {0x2FA6, 0x91D1},  {0x2FA7, 0x9577},  {0x2FA8, 0x9580},  {0x2FA9, 0x961C},  {0x2FAA, 0x96B6},
    {0x2FAB, 0x96B9},  {0x2FAC, 0x96E8},  {0x2FAD, 0x9751},  {0x2FAE, 0x975E},  {0x2FAF, 0x9762},
    {0x2FB0, 0x9769},  {0x2FB1, 0x97CB},  {0x2FB2, 0x97ED},  {0x2FB3, 0x97F3},  {0x2FB4, 0x9801},
    {0x2FB5, 0x98A8},  {0x2FB6, 0x98DB},  {0x2FB7, 0x98DF},  {0x2FB8, 0x9996},  {0x2FB9, 0x9999},
    {0x2FBA, 0x99AC},  {0x2FBB, 0x9AA8},  {0x2FBC, 0x9AD8},  {0x2FBD, 0x9ADF},  {0x2FBE, 0x9B25},
    {0x2FBF, 0x9B2F},  {0x2FC0, 0x9B32},  {0x2FC1, 0x9B3C},  {0x2FC2, 0x9B5A},  {0x2FC3, 0x9CE5},
    {0x2FC4, 0x9E75},  {0x2FC5, 0x9E7F},  {0x2FC6, 0x9EA5},  {0x2FC7, 0x9EBB},  {0x2FC8, 0x9EC3},
    {0x2FC9, 0x9ECD},  {0x2FCA, 0x9ED1},  {0x2FCB, 0x9EF9},  {0x2FCC, 0x9EFD},  {0x2FCD, 0x9F0E},
    {0x2FCE, 0x9F13},  {0x2FCF, 0x9F20},  {0x2FD0, 0x9F3B},  {0x2FD1, 0x9F4A},  {0x2FD2, 0x9F52},
    {0x2FD3, 0x9F8D},  {0x2FD4, 0x9F9C},  {0x2FD5, 0x9FA0},
};

// A font of drawn glyphs (how the print view embeds a face with PostScript
// outlines, or a bold it makes up) carries no character map to ask, only the
// first character its face gave each glyph: a radical the printed text does not
// hold is told as the ideograph it is drawn like.
void retell_drawn_radicals(QPDFObjectHandle font, const std::set<unsigned>& written) {
  QPDFObjectHandle stream = font.getKey("/ToUnicode");
  if (!stream.isStream()) return;
  auto map = read_to_unicode(stream_bytes(stream));
  if (!map) return;
  bool changed = false;
  for (auto& [code, units] : *map) {
    auto told = single_code_point(units);
    if (!told || !is_radical(*told) || written.count(*told)) continue;
    // The binary search needs the table sorted by its first column, so a new entry must go in its
    // place. Pairing with 0 puts the key before any entry of that radical. When the radical is not
    // in the table the search lands on a later one, hence the equality test; the entry then stays
    // as it was.
    auto it = std::lower_bound(std::begin(kRadicalIdeographs), std::end(kRadicalIdeographs),
                               std::pair<unsigned, unsigned>{*told, 0});
    if (it != std::end(kRadicalIdeographs) && it->first == *told) {
      units = utf16(it->second);
      changed = true;
    }
  }
  if (changed) {
    // Codes are written with one byte here, unlike in retell_shared_glyphs(): the text of a Type3
    // font uses one byte per character.
    stream.replaceStreamData(to_unicode_cmap(*map, 1), QPDFObjectHandle::newNull(),
                             QPDFObjectHandle::newNull());
  }
}

// The font program cut down to `glyphs` (their numbers kept); none when it
// cannot be cut.
std::optional<std::string> subset_font(const std::string& program, const Glyphs& glyphs) {
  hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  std::optional<std::string> out;
  if (hb_subset_input_t* input = hb_subset_input_create_or_fail()) {
    // The set belongs to `input`, so it is filled but not destroyed here.
    hb_set_t* keep = hb_subset_input_glyph_set(input);
    // Glyph 0 is .notdef, which a TrueType font must have. It is also all that is asked for when
    // no text uses the font.
    hb_set_add(keep, 0);
    for (unsigned gid : glyphs) hb_set_add(keep, gid);
    // The page content, the width tables and the ToUnicode map all refer to glyphs by their old
    // numbers. Renumbering would make them point at other glyphs.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
      hb_blob_t* result = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* data = hb_blob_get_data(result, &length);
      // Copied out, because the data goes away with the blob and the subset face.
      if (data && length > 0) out = std::string(data, length);
      hb_blob_destroy(result);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  return out;
}

// Corrects the character maps first for Type3 fonts, then handles the composite fonts by program:
// merge the glyphs used, correct the maps, cut the program, and let every font of the group refer
// to one stream. The map corrections and the sharing take place even when nothing may be cut.
void compact(QPDF& pdf, const std::set<unsigned>& written) {
  for (QPDFObjectHandle obj : pdf.getAllObjects()) {
    if (obj.isDictionary() && is_name(obj.getKey("/Type"), "/Font") &&
        is_name(obj.getKey("/Subtype"), "/Type3")) {
      retell_drawn_radicals(obj, written);
    }
  }
  GlyphUse use;
  // When this is false, `use` may be only partly filled; it must not be used for cutting, which
  // `may_cut` prevents for every group.
  const bool may_cut = scan_glyphs(pdf, use);

  // Fonts with the same program share one stream (grouped by the program's
  // bytes).
  std::map<std::string, std::vector<CompositeFont>> groups;
  for (CompositeFont& font : composite_fonts(pdf)) {
    // The key is the decoded program, so equal fonts meet here even if their streams were
    // compressed differently.
    groups[stream_bytes(font.program)].push_back(font);
  }

  for (auto& [program, fonts] : groups) {
    bool cut = may_cut;
    Glyphs glyphs;
    for (const CompositeFont& font : fonts) {
      // The program will be shared, so a single font whose glyphs are not known keeps it whole for
      // the entire group.
      if (!font.identity || use.unknown.count(font.id)) cut = false;
      auto it = use.by_font.find(font.id);
      // The union over the group: if one font shows glyphs 5 and 9 and another 9 and 12, the
      // shared program must keep 5, 9 and 12.
      if (it != use.by_font.end()) glyphs.insert(it->second.begin(), it->second.end());
    }
    // Asks the whole program, as it was before any cut; `program` is the map's own copy and does
    // not change when the stream is replaced.
    const SharedGlyphs shared_by = shared_glyphs(program);
    for (const CompositeFont& font : fonts) {
      if (font.identity && !shared_by.empty()) retell_shared_glyphs(font.font, shared_by, written);
    }
    QPDFObjectHandle shared = fonts.front().program;
    if (cut) {
      if (auto smaller = subset_font(program, glyphs)) {
        shared.replaceStreamData(*smaller, QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        // /Length1 is the size of the uncompressed TrueType program and has to follow the new
        // data. When subsetting fails, the old program and its length stay together.
        shared.getDict().replaceKey(
            "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(smaller->size())));
      }
    }
    // The other streams of the group are now referred to by no descriptor here. The writer saves
    // only objects that can be reached, so duplicates used nowhere else drop out of the file.
    for (CompositeFont& font : fonts) font.descriptor.replaceKey("/FontFile2", shared);
  }
}

// The code points of UTF-8 text (a byte that is not UTF-8 is skipped).
std::set<unsigned> code_points(std::string_view text) {
  std::set<unsigned> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence. A continuation byte (0x80 to 0xBF) in this
    // place gives 0 and is skipped, as is a lead whose sequence would run past the end.
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) {
      ++i;
      continue;
    }
    // The mask leaves the payload bits of the lead byte. For 目, E7 9B AE: E7 & 0x0F = 7, then 7 <<
    // 6 | 0x1B = 0x1DB, then 0x1DB << 6 | 0x2E = 0x76EE.
    unsigned u = n == 1 ? lead : lead & (0x7F >> n);
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = ok && (next & 0xC0) == 0x80;
      u = (u << 6) | (next & 0x3F);
    }
    if (ok) out.insert(u);
    // After a broken sequence only the lead is passed over, so a valid character that starts
    // within it is still found.
    i += ok ? n : 1;
  }
  return out;
}

// Turns every failure that the PDF library reports by an exception into false, so the caller needs
// to look only at the result.
bool compact_file(const fs::path& in, const fs::path& out, std::string_view written) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // The library reads stream data from the file as it is needed, so `in` must stay in place
    // until the write is done and must not be the same file as `out`.
    pdf.processFile(in.c_str());
    compact(pdf, code_points(written));
    QPDFWriter writer(pdf, out.c_str());
    writer.setStreamDataMode(qpdf_s_compress);
    // Packs objects that are not streams into compressed object streams, which saves space beyond
    // the fonts.
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    return true;
  } catch (const std::exception&) {
    std::error_code ec;
    // A failed write may leave a partial file. The writer is already destroyed at this point, and
    // the error code form keeps a failing removal, for instance of a file never created, from
    // throwing.
    fs::remove(out, ec);
    return false;
  }
}

}  // namespace
}  // namespace qv

// The module's one entry, looked up by name when it is loaded: true when the
// compacted form of `in` was written to `out`; false, writing nothing, when
// `in` cannot be read or rewritten. `written` (UTF-8, `written_size` bytes) is
// the text that was printed.
extern "C" __attribute__((visibility("default"))) bool qv_compact_printed_pdf(const char* in,
                                                                              const char* out,
                                                                              const char* written,
                                                                              size_t written_size) {
  // A null `written` counts as empty text whatever the size says. The radicals are then judged
  // with no printed characters known, so a character that is no radical is preferred.
  return qv::compact_file(in, out,
                          std::string_view(written ? written : "", written ? written_size : 0));
}
