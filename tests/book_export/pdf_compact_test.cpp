// Compacting a printed PDF: fonts embedded whole and more than once become
// one cut-down program, and nothing a page shows is lost.
#include "services/book_export/pdf_compact.h"

#include <gtest/gtest.h>
#include <hb.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A page as the print view writes it: two composite fonts (two sizes of one
// face), each with its own whole copy of the font program.
void write_printed_pdf(const fs::path& path, const std::string& content,
                       const char* font_file = kFontFile, const std::string& to_unicode = {}) {
  const std::string program = read_all(font_file);
  QPDF pdf;
  pdf.emptyPDF();
  auto font = [&](const char* name) {
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program);
    file.getDict().replaceKey("/Length1",
                              QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        std::string("<< /Type /FontDescriptor /FontName /") + name +
        " /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
        "/CapHeight 700 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", file);
    QPDFObjectHandle cid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /") + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/CIDToGIDMap /Identity >>"));
    cid.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle type0 = pdf.makeIndirectObject(
        QPDFObjectHandle::parse(std::string("<< /Type /Font /Subtype /Type0 /BaseFont /") + name +
                                " /Encoding /Identity-H >>"));
    type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
    if (!to_unicode.empty()) {
      type0.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, to_unicode));
    }
    return type0;
  };
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font("AAAAAA+DejaVuSans"));
  fonts.replaceKey("/F2", font("BAAAAA+DejaVuSans"));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  QPDFObjectHandle page =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
  QPDFPageDocumentHelper(pdf).addPage(page, false);
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
}

struct Embedded {
  size_t programs = 0;  // distinct font program streams
  std::string program;  // the last one
};

Embedded embedded_fonts(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::set<QPDFObjGen> seen;
  Embedded out;
  for (QPDFObjectHandle obj : pdf.getAllObjects()) {
    if (!obj.isDictionary() || !obj.hasKey("/FontFile2")) continue;
    QPDFObjectHandle file = obj.getKey("/FontFile2");
    if (seen.insert(file.getObjGen()).second) {
      auto data = file.getStreamData();
      out.program.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      ++out.programs;
    }
  }
  out.programs = seen.size();
  return out;
}

// Whether the program still draws glyph `gid`.
bool has_outline(const std::string& program, unsigned gid) {
  hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_glyph_extents_t extents{};
  bool drawn = hb_font_get_glyph_extents(font, gid, &extents) && extents.width != 0;
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return drawn;
}

TEST(PdfCompact, StoresEachFontOnceWithOnlyTheGlyphsShown) {
  test::TempDir dir;
  const size_t whole = fs::file_size(kFontFile);
  // Glyphs 0x24 ("A") by Tj, 0x25 in a TJ array and a literal string, from
  // two fonts of the same program.
  write_printed_pdf(dir / "in.pdf",
                    "BT /F1 12 Tf 10 10 Td <0024> Tj ET\n"
                    "BT /F2 9 Tf 10 30 Td [(\\000%) -20 <0025>] TJ ET\n");
  ASSERT_EQ(embedded_fonts(dir / "in.pdf").programs, 2u);

  ASSERT_TRUE(compact_printed_pdf(dir / "in.pdf", dir / "out.pdf"));
  Embedded after = embedded_fonts(dir / "out.pdf");
  EXPECT_EQ(after.programs, 1u);
  EXPECT_LT(after.program.size(), whole / 4);
  EXPECT_TRUE(has_outline(after.program, 0x24));
  EXPECT_TRUE(has_outline(after.program, 0x25));
  EXPECT_FALSE(has_outline(after.program, 0x26));
  EXPECT_LT(fs::file_size(dir / "out.pdf"), fs::file_size(dir / "in.pdf") / 2);
}

TEST(PdfCompact, KeepsWholeFontsWhereItCannotReadTheContent) {
  test::TempDir dir;
  // An inline image: the scan cannot be sure it saw every glyph.
  write_printed_pdf(dir / "in.pdf",
                    "BT /F1 12 Tf <0024> Tj ET\nBI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI\n");
  ASSERT_TRUE(compact_printed_pdf(dir / "in.pdf", dir / "out.pdf"));
  Embedded after = embedded_fonts(dir / "out.pdf");
  EXPECT_EQ(after.programs, 1u);
  EXPECT_EQ(after.program.size(), fs::file_size(kFontFile));

  // Not a PDF: nothing is written.
  std::ofstream(dir / "bad.pdf") << "not a pdf";
  EXPECT_FALSE(compact_printed_pdf(dir / "bad.pdf", dir / "bad.out.pdf"));
  EXPECT_FALSE(fs::exists(dir / "bad.out.pdf"));
}

// A glyph's number in a font program, 0 when it has none for `u`.
unsigned glyph_of(const std::string& program, unsigned u) {
  hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_codepoint_t glyph = 0;
  hb_font_get_nominal_glyph(font, u, &glyph);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return glyph;
}

std::string copied_text(const fs::path& pdf) {
  std::string out;
  const std::string command = "pdftotext -q '" + pdf.string() + "' -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::erase_if(out, [](char c) { return c == '\n' || c == '\f' || c == ' '; });
  return out;
}

// A Korean TrueType face that draws each of most Kangxi radicals with the
// glyph of its ideograph (⽬ and 目), and the tilde operator with the wave
// dash's (∼ and 〜).
const char* kCjkFontFile = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// The print view tells a glyph by the first character the face gives it: the
// page shows 目 and 〜 and its text map says ⽬ and ∼. What copies out follows
// the printed text; with no word from it, a radical gives way to its ideograph.
TEST(PdfCompact, SharedGlyphsCopyOutAsTheCharactersPrinted) {
  ASSERT_TRUE(fs::exists(kCjkFontFile)) << "scripts/setup.sh installs it";
  const std::string program = read_all(kCjkFontFile);
  const unsigned eye = glyph_of(program, 0x76EE);
  const unsigned dash = glyph_of(program, 0x301C);
  ASSERT_NE(eye, 0u);
  ASSERT_EQ(glyph_of(program, 0x2F6C), eye);
  ASSERT_EQ(glyph_of(program, 0x223C), dash);

  auto hex = [](unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value);
    return std::string(buffer);
  };
  // Both forms of the map as the print view writes them: a range and a single code.
  const std::string to_unicode =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo\n<<  /Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
      "1 beginbfchar\n<" +
      hex(dash) +
      "> <223C>\nendbfchar\n"
      "1 beginbfrange\n<" +
      hex(eye) + "> <" + hex(eye) +
      "> <2F6C>\nendbfrange\n"
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

  struct Case {
    const char* written;
    const char* copied;
  };
  for (const Case& c : {Case{"<p>目次 〜</p>", "目〜"}, Case{"", "目∼"},
                        Case{"<p>⽬ ∼〜</p>", "⽬∼"}, Case{"<p>⽬ 目 〜</p>", "目〜"}}) {
    test::TempDir dir;
    write_printed_pdf(dir / "in.pdf",
                      "BT /F1 12 Tf 10 10 Td <" + hex(eye) + hex(dash) + "> Tj ET\n", kCjkFontFile,
                      to_unicode);
    ASSERT_EQ(copied_text(dir / "in.pdf"), "⽬∼");
    ASSERT_TRUE(compact_printed_pdf(dir / "in.pdf", dir / "out.pdf", c.written));
    EXPECT_EQ(copied_text(dir / "out.pdf"), c.copied) << c.written;
  }
}

// A page in a font of drawn glyphs, as the print view writes a face with
// PostScript outlines: its text map tells code 1 as ⽬ and code 2 as ⻑, the
// first characters the face gave the glyphs of 目 and 長.
void write_drawn_glyphs_pdf(const fs::path& path) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle procs = QPDFObjectHandle::newDictionary();
  for (const char* name : {"/g1", "/g2"}) {
    procs.replaceKey(name,
                     QPDFObjectHandle::newStream(&pdf, "1000 0 d0 0 0 m 900 0 l 900 900 l f"));
  }
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
      "/FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Type /Encoding /Differences [1 /g1 /g2] >> "
      "/FirstChar 1 /LastChar 2 /Widths [1000 1000] >>"));
  font.replaceKey("/CharProcs", procs);
  font.replaceKey("/ToUnicode",
                  QPDFObjectHandle::newStream(
                      &pdf,
                      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                      "2 beginbfchar\n<01> <2F6C>\n<02> <2ED1>\nendbfchar\n"
                      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/T1", font);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  QPDFObjectHandle page =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newStream(&pdf, "BT /T1 12 Tf 10 10 Td <0102> Tj ET\n"));
  QPDFPageDocumentHelper(pdf).addPage(page, false);
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
}

// Drawn glyphs have no character map to ask: a radical the printed text does
// not hold copies out as the ideograph it is drawn like.
TEST(PdfCompact, DrawnRadicalsCopyOutAsIdeographsUnlessPrinted) {
  struct Case {
    const char* written;
    const char* copied;
  };
  for (const Case& c :
       {Case{"<p>目 長</p>", "目長"}, Case{"", "目長"}, Case{"<p>⽬ 長</p>", "⽬長"}}) {
    test::TempDir dir;
    write_drawn_glyphs_pdf(dir / "in.pdf");
    ASSERT_EQ(copied_text(dir / "in.pdf"), "⽬⻑");
    ASSERT_TRUE(compact_printed_pdf(dir / "in.pdf", dir / "out.pdf", c.written));
    EXPECT_EQ(copied_text(dir / "out.pdf"), c.copied) << c.written;
  }
}

// The compactor is a module loaded by the first export: one that is missing or
// is not the compactor is refused with a reason that names it.
TEST(PdfCompact, ModuleThatCannotBeUsedIsRefusedWithItsReason) {
  test::TempDir dir;
  std::ofstream(dir / "not-a-library.so") << "text";
  struct Case {
    fs::path module;
    const char* reason;
  };
  for (const Case& c : {Case{dir / "missing.so", "could not be loaded"},
                        Case{dir / "not-a-library.so", "could not be loaded"},
                        Case{"libz.so.1", "lacks qv_compact_printed_pdf"}}) {
    PdfCompactModule module = load_pdf_compact_module(c.module);
    EXPECT_EQ(module.compact, nullptr) << c.module;
    EXPECT_NE(module.error.find(c.module.string()), std::string::npos) << module.error;
    EXPECT_NE(module.error.find(c.reason), std::string::npos) << module.error;
  }
}

}  // namespace
}  // namespace qv
