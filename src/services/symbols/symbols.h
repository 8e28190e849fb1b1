// Symbol extraction: finds named definitions (functions, classes, structures,
// interfaces, type aliases, enumerations, constants) in source text with the
// lines they span. It is a line-by-line pattern matcher shared by every
// language; the file's language is never consulted.
//
// The rules are part of what books store (symbol names and ranges end up in
// chapter files and indexes), so they must stay exactly as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace qv {

struct SourceSymbol {
  std::string name;
  // "function", "class", "struct", "interface", "type", "enum" or "const".
  std::string kind;
  uint32_t startLine = 0;  // 1-based line on which the definition was recognised
  uint32_t endLine = 0;    // 1-based last line; never below startLine

  bool operator==(const SourceSymbol&) const = default;
};

// Every definition of a UTF-8 source text, in ascending startLine order.
// Never fails; lines are those of split_lines.
std::vector<SourceSymbol> extract_symbols(std::string_view text);

// The same over lines already split (line N is element N - 1).
std::vector<SourceSymbol> extract_symbols_from_lines(const std::vector<std::string>& lines);

// Trims white space, then answers the longest leading run of ASCII letters,
// digits, '_', '$', ':' and '~'; nothing when that run is empty.
std::optional<std::string_view> read_identifier(std::string_view text);

// True when the name, without its leading '~' characters, is a keyword or a
// built-in type name that never names a definition.
bool is_symbol_stop_word(std::string_view name);

// The enumeration, constant and C-style definition rules, each over one
// trimmed line.
std::optional<std::string> match_enum_decl(std::string_view line);
std::optional<std::string> match_const_decl(std::string_view line);
std::optional<std::string> match_cpp_function_def(std::string_view line);

// {"name", "kind", "startLine", "endLine"}.
Json symbol_to_json(const SourceSymbol& symbol);
Json symbols_to_json(const std::vector<SourceSymbol>& symbols);

}  // namespace qv
