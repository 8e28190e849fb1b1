// The PDF compactor, built as a module of its own (see pdf_compact.h): qpdf
// and the TLS stack it is linked with are loaded only by a PDF export.
#include <hb-subset.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace qv {
namespace {

using Glyphs = std::set<unsigned>;

// Glyphs shown per composite font (by its object), found by reading every
// text-showing operator of the content streams.
struct GlyphUse {
  std::map<QPDFObjGen, Glyphs> by_font;
  // Fonts whose glyphs could not be read (another encoding, a direct object).
  std::set<QPDFObjGen> unknown;
};

bool is_name(QPDFObjectHandle h, const char* name) {
  return h.isName() && h.getName() == name;
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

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
  explicit TextScan(std::string_view content) : s_(content) {}

  template <class OnFont, class OnText>
  bool run(OnFont&& on_font, OnText&& on_text) {
    std::string last_name;
    std::vector<std::string> strings;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (is_space(c)) {
        ++i_;
      } else if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else if (c == '(') {
        strings.push_back(literal());
      } else if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
        i_ += 2;
      } else if (c == '<') {
        strings.push_back(hex());
      } else if (c == '/') {
        last_name = name();
      } else if (is_delimiter(c)) {
        ++i_;
      } else {
        size_t start = i_;
        while (i_ < s_.size() && !is_space(s_[i_]) && !is_delimiter(s_[i_])) ++i_;
        std::string_view word = s_.substr(start, i_ - start);
        if (word == "BI") return false;
        if (word == "Tf") {
          on_font(last_name);
        } else if (word == "Tj" || word == "'" || word == "\"") {
          if (!strings.empty()) on_text(strings.back());
        } else if (word == "TJ") {
          for (const std::string& text : strings) on_text(text);
        }
        bool is_number = (word[0] >= '0' && word[0] <= '9') || word[0] == '-' || word[0] == '+' ||
                         word[0] == '.';
        if (!is_number) strings.clear();
      }
    }
    return true;
  }

 private:
  std::string literal() {
    std::string out;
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
          case '\r':
            if (i_ < s_.size() && s_[i_] == '\n') ++i_;
            break;
          case '\n':
            break;
          default:
            if (e >= '0' && e <= '7') {
              int value = e - '0';
              for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
                value = value * 8 + (s_[i_++] - '0');
              }
              out += static_cast<char>(value & 0xFF);
            } else {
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
    if (high >= 0) out += static_cast<char>(high * 16);
    ++i_;
    return out;
  }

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

std::string stream_bytes(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Adds the glyphs that one content stream (with its resources) shows. False
// when it cannot be read.
bool scan_content(const std::string& content, QPDFObjectHandle resources, GlyphUse& use) {
  QPDFObjectHandle fonts =
      resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  Glyphs* glyphs = nullptr;
  auto on_font = [&](const std::string& name) {
    glyphs = nullptr;
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
    if (!font.isDictionary() || !is_name(font.getKey("/Subtype"), "/Type0")) return;
    if (!font.isIndirect() || !is_name(font.getKey("/Encoding"), "/Identity-H")) {
      use.unknown.insert(font.getObjGen());
      return;
    }
    glyphs = &use.by_font[font.getObjGen()];
  };
  // Two bytes per character, which with Identity-H and an identity
  // CID-to-glyph map is the glyph number.
  auto on_text = [&](const std::string& bytes) {
    if (!glyphs) return;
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
        content += '\n';
      }
    }
    if (!scan_content(content, page.getAttribute("/Resources", false), use)) return false;
    bool ok = true;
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
  QPDFObjGen id;
  QPDFObjectHandle font;  // the Type0 font
  QPDFObjectHandle descriptor;
  QPDFObjectHandle program;  // the /FontFile2 stream
  bool identity = false;     // glyphs are addressed by their numbers
};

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
    if (!program.isStream() || !program.isIndirect()) continue;
    QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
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

SharedGlyphs shared_glyphs(const std::string& program) {
  hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(face, unicodes);
  SharedGlyphs by_glyph;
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
  auto number = [](const std::string& hex) {
    unsigned value = 0;
    for (char c : hex) value = value * 16 + static_cast<unsigned>(hex_value(c));
    return value;
  };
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
        if (!hex_at(k) || !hex_at(k + 1)) return std::nullopt;
        out[number(words[k].substr(1))] = text(words[k + 1].substr(1));
      }
    } else if (words[k] == "beginbfrange") {
      for (++k; k < words.size() && words[k] != "endbfrange";) {
        if (!hex_at(k) || !hex_at(k + 1)) return std::nullopt;
        const unsigned low = number(words[k].substr(1));
        const unsigned high = number(words[k + 1].substr(1));
        if (high < low || high - low > 0xFFFF) return std::nullopt;
        k += 2;
        if (hex_at(k)) {
          // Consecutive codes, the last UTF-16 unit counting up.
          std::u16string first = text(words[k].substr(1));
          if (first.empty()) return std::nullopt;
          for (unsigned code = low; code <= high; ++code) {
            out[code] = first;
            ++first.back();
          }
          ++k;
        } else if (k < words.size() && words[k] == "[") {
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

std::u16string utf16(unsigned u) {
  if (u < 0x10000) return std::u16string(1, static_cast<char16_t>(u));
  u -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (u >> 10)), static_cast<char16_t>(0xDC00 + (u & 0x3FF))};
}

std::optional<unsigned> single_code_point(const std::u16string& units) {
  if (units.size() == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) return units[0];
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 &&
      units[1] <= 0xDFFF) {
    return 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u);
  }
  return std::nullopt;
}

std::string to_unicode_cmap(const std::map<unsigned, std::u16string>& map) {
  auto hex = [](unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
    return std::string(buffer);
  };
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = map.begin();
  while (it != map.end()) {
    size_t n = 0;
    std::string block;
    for (; it != map.end() && n < 100; ++it, ++n) {
      block += "<" + hex(it->first) + "> <";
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
  if (!stream.isStream()) return;
  auto map = read_to_unicode(stream_bytes(stream));
  if (!map) return;
  bool changed = false;
  for (auto& [glyph, units] : *map) {
    auto candidates = shared.find(glyph);
    auto told = single_code_point(units);
    if (candidates == shared.end() || !told) continue;
    auto rank = [&](unsigned u) { return (written.count(u) ? 0 : 2) + (is_radical(u) ? 1 : 0); };
    unsigned best = *told;
    for (unsigned u : candidates->second) {
      if (rank(u) < rank(best)) best = u;
    }
    if (best != *told) {
      units = utf16(best);
      changed = true;
    }
  }
  if (changed) {
    stream.replaceStreamData(to_unicode_cmap(*map), QPDFObjectHandle::newNull(),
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
    hb_set_t* keep = hb_subset_input_glyph_set(input);
    hb_set_add(keep, 0);
    for (unsigned gid : glyphs) hb_set_add(keep, gid);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
      hb_blob_t* result = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* data = hb_blob_get_data(result, &length);
      if (data && length > 0) out = std::string(data, length);
      hb_blob_destroy(result);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  return out;
}

void compact(QPDF& pdf, const std::set<unsigned>& written) {
  GlyphUse use;
  const bool may_cut = scan_glyphs(pdf, use);

  // Fonts with the same program share one stream (grouped by the program's
  // bytes).
  std::map<std::string, std::vector<CompositeFont>> groups;
  for (CompositeFont& font : composite_fonts(pdf)) {
    groups[stream_bytes(font.program)].push_back(font);
  }

  for (auto& [program, fonts] : groups) {
    bool cut = may_cut;
    Glyphs glyphs;
    for (const CompositeFont& font : fonts) {
      if (!font.identity || use.unknown.count(font.id)) cut = false;
      auto it = use.by_font.find(font.id);
      if (it != use.by_font.end()) glyphs.insert(it->second.begin(), it->second.end());
    }
    const SharedGlyphs shared_by = shared_glyphs(program);
    for (const CompositeFont& font : fonts) {
      if (font.identity && !shared_by.empty()) retell_shared_glyphs(font.font, shared_by, written);
    }
    QPDFObjectHandle shared = fonts.front().program;
    if (cut) {
      if (auto smaller = subset_font(program, glyphs)) {
        shared.replaceStreamData(*smaller, QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        shared.getDict().replaceKey(
            "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(smaller->size())));
      }
    }
    for (CompositeFont& font : fonts) font.descriptor.replaceKey("/FontFile2", shared);
  }
}

// The code points of UTF-8 text (a byte that is not UTF-8 is skipped).
std::set<unsigned> code_points(std::string_view text) {
  std::set<unsigned> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) {
      ++i;
      continue;
    }
    unsigned u = n == 1 ? lead : lead & (0x7F >> n);
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = ok && (next & 0xC0) == 0x80;
      u = (u << 6) | (next & 0x3F);
    }
    if (ok) out.insert(u);
    i += ok ? n : 1;
  }
  return out;
}

bool compact_file(const fs::path& in, const fs::path& out, std::string_view written) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(in.c_str());
    compact(pdf, code_points(written));
    QPDFWriter writer(pdf, out.c_str());
    writer.setStreamDataMode(qpdf_s_compress);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    return true;
  } catch (const std::exception&) {
    std::error_code ec;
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
  return qv::compact_file(in, out,
                          std::string_view(written ? written : "", written ? written_size : 0));
}
