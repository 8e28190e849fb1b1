// The tokens that the language readers of symbol extraction work on: code
// only, with comments dropped and every string, character or regular
// expression literal kept as one token, so that nothing inside them is taken
// for a name, a bracket or a statement end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::symbols {

enum class Lang { Generic, C, Cpp, Java, Rust, Go, TypeScript, Python };

enum class TokKind : uint8_t { Ident, Punct, String, Number };

struct Token {
  TokKind kind;
  bool bol;           // the first token of its line
  bool logical_end;   // Python only: the token ends a logical line
  uint32_t line;      // 1-based line of its first byte
  uint32_t end_line;  // line of its last byte (strings may span lines)
  uint32_t indent;    // indentation width of its line (tabs to multiples of 8)
  std::string_view text;

  bool is(std::string_view s) const { return kind != TokKind::String && text == s; }
  bool ident() const { return kind == TokKind::Ident; }
};

struct TokenList {
  std::vector<Token> toks;
  // For each '(', '[' and '{': the index of its closing bracket, or the last
  // index when it is never closed. Other tokens: their own index.
  std::vector<uint32_t> match;

  size_t size() const { return toks.size(); }
  const Token& operator[](size_t i) const { return toks[i]; }
  bool is(size_t i, std::string_view s) const { return i < toks.size() && toks[i].is(s); }
  bool ident(size_t i) const { return i < toks.size() && toks[i].ident(); }
  bool opens(size_t i) const { return is(i, "(") || is(i, "[") || is(i, "{"); }
  // One past the group that opens at i (i + 1 for any other token).
  size_t after(size_t i) const { return opens(i) ? match[i] + 1 : i + 1; }
};

// Splits a source text into tokens. C and C++ preprocessor lines are dropped;
// of a conditional, every branch is read while the braces stay balanced (a
// branch that leaves a brace open ends it), and "#if 0" is never read.
// `out` is cleared first; its storage is reused.
void tokenize(std::string_view text, Lang lang, TokenList& out);

}  // namespace qv::symbols
