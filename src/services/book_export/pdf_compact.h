// Makes a printed PDF small. The print view embeds every font whole, and
// once more for each size or weight it is drawn at, so a book of a few pages
// carries megabytes of the same fonts. Here each font program is stored once
// and cut down to the glyphs the pages show (glyph numbers kept, so the text,
// its positions, its copyable characters and the links stay as they were).
#pragma once

#include <filesystem>

namespace qv {

// Writes the compacted form of `in` to `out`. Answers false, writing
// nothing, when `in` cannot be read or rewritten; a font whose use cannot be
// told for sure is only stored once, not cut down.
bool compact_printed_pdf(const std::filesystem::path& in, const std::filesystem::path& out);

}  // namespace qv
