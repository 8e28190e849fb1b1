// The PDF compactor, built as a module of its own (see pdf_compact.h): qpdf
// and the TLS stack it is linked with are loaded only by a PDF export.
#include <hb-subset.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
    fonts.push_back({obj.getObjGen(), descriptor, program, identity});
  }
  return fonts;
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

void compact(QPDF& pdf) {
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

bool compact_file(const fs::path& in, const fs::path& out) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(in.c_str());
    compact(pdf);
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
// `in` cannot be read or rewritten.
extern "C" __attribute__((visibility("default"))) bool qv_compact_printed_pdf(const char* in,
                                                                              const char* out) {
  return qv::compact_file(in, out);
}
