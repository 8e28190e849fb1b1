// Symbol extraction: finds named definitions (functions and methods, classes,
// structures, interfaces and traits, type aliases, enumerations, constants) in
// source text with the lines they span.
//
// C, C++, Java, Rust, Go, TypeScript / JavaScript and Python are read by a
// reader of their own over the file's tokens, so comments and strings never
// give symbols, multi-line heads are read whole and a definition ends where
// its body ends (its closing brace, or in Python its last indented line). A
// symbol starts on the line that holds its name. Other languages go through a
// set of line rules shared by all of them.
//
// Symbol names and ranges end up in chapter files and indexes: changes here
// change what books store.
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

// Every definition of a UTF-8 source text, in ascending startLine order, at
// most one per line. `path` (the file's name is enough) chooses the language
// by its extension. Never fails; lines are those of split_lines.
std::vector<SourceSymbol> extract_symbols(std::string_view text, std::string_view path);

// The same over lines already split (line N is element N - 1).
std::vector<SourceSymbol> extract_symbols_from_lines(const std::vector<std::string>& lines,
                                                     std::string_view path);

// Trims white space, then answers the longest leading run of ASCII letters,
// digits, '_', '$', ':' and '~'; nothing when that run is empty.
std::optional<std::string_view> read_identifier(std::string_view text);

// True when the name, without its leading '~' characters, is a keyword or a
// built-in type name that never names a definition.
bool is_symbol_stop_word(std::string_view name);

// The enumeration, constant and C-style definition line rules, each over one
// trimmed line.
std::optional<std::string> match_enum_decl(std::string_view line);
std::optional<std::string> match_const_decl(std::string_view line);
std::optional<std::string> match_cpp_function_def(std::string_view line);

// {"name", "kind", "startLine", "endLine"}.
nlohmann::ordered_json symbol_to_json(const SourceSymbol& symbol);
nlohmann::ordered_json symbols_to_json(const std::vector<SourceSymbol>& symbols);

}  // namespace qv
