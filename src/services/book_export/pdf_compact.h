// Makes a printed PDF small. The print view embeds every font whole, and
// once more for each size or weight it is drawn at, so a book of a few pages
// carries megabytes of the same fonts. Here each font program is stored once
// and cut down to the glyphs the pages show (glyph numbers kept, so the text,
// its positions, its copyable characters and the links stay as they were).
//
// The work is done by a module of its own, loaded by the first PDF export:
// qpdf and the TLS stack it is linked with (GnuTLS, p11-kit, nettle) would
// otherwise be loaded and initialised at every start of the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The module's file name; it is looked for beside the program, then where the
// build put it.
inline constexpr const char* kPdfCompactModule = "quorvelant-pdf-compact.so";

// The module's entry: true when the compacted form of `in` was written to `out`.
// `written` (UTF-8, `written_size` bytes) is the printed text.
using PdfCompactFn = bool (*)(const char* in, const char* out, const char* written,
                              size_t written_size);

// A loaded module's entry, or why the module could not be used.
struct PdfCompactModule {
  PdfCompactFn compact = nullptr;
  std::string error;
};

// Loads the module at `path` (it stays loaded).
PdfCompactModule load_pdf_compact_module(const std::filesystem::path& path);

// Writes the compacted form of `in` to `out`. Answers false, writing
// nothing, when `in` cannot be read or rewritten, or when the module cannot be
// loaded (said once on standard error); a font whose use cannot be told for
// sure is only stored once, not cut down. A glyph its font gives to more than
// one character (a radical and its ideograph) copies out as the one of them
// that `written`, the printed text, holds.
bool compact_printed_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                         std::string_view written = {});

}  // namespace qv
