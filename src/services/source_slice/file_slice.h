// Source blocks for the language model: every line carries its absolute line
// number ("L{n}: {text}"), and a file too long to give whole is reduced to its
// head, an outline of its symbols and windows around its most important
// symbols.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/symbols/symbols.h"

namespace qv {

// "L{n}: {line}" for each line, numbered from `first_number`, joined with "\n".
std::string number_source_lines(const std::string* lines, size_t count, uint64_t first_number);
std::string number_source_lines(const std::vector<std::string>& lines, uint64_t first_number);

// A block: the header, a line of three backticks, the numbered text and
// another line of three backticks.
std::string source_block(std::string_view header, std::string_view numbered_text);

// Type-like symbols first, then functions, then the rest; longer spans (up to
// 100 lines) rank higher within a kind.
uint32_t symbol_slice_score(const SourceSymbol& symbol);

// The slice of one long file: its first 80 lines, a symbol outline, and the
// merged windows (40 lines of context each side) around the 35 best-ranked
// symbols, as blocks joined with blank lines.
std::string build_file_slice(std::string_view path, const std::vector<std::string>& lines,
                             const std::vector<SourceSymbol>& symbols);

}  // namespace qv
