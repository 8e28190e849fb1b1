// The readers of symbol extraction, one per language family, over the tokens
// of tokens.h. Each appends what it finds; the caller orders the result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/symbols/symbols.h"
#include "services/symbols/tokens.h"

namespace qv::symbols {

// Appends a symbol (the end is raised to the start when it lies before).
inline void add_symbol(std::vector<SourceSymbol>& out, std::string name, const char* kind,
                       uint32_t start, uint32_t end) {
  if (name.empty()) return;
  out.push_back(SourceSymbol{std::move(name), kind, start, end < start ? start : end});
}

// Bodies nested deeper than this are passed over unread, so that no input
// can exhaust the stack.
inline constexpr int kMaxNesting = 200;

// Counts one level of nesting for as long as it lives.
class NestingGuard {
 public:
  explicit NestingGuard(int& depth) : depth_(++depth) {}
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool too_deep() const { return depth_ > kMaxNesting; }

 private:
  int& depth_;
};

// True for a word made only of upper-case ASCII letters, digits and '_' with
// at least two letters: the usual spelling of a C macro.
bool is_macro_name(std::string_view word);

void read_c_family(const TokenList& t, bool cpp, std::vector<SourceSymbol>& out);
void read_java(const TokenList& t, std::vector<SourceSymbol>& out);
void read_rust(const TokenList& t, std::vector<SourceSymbol>& out);
void read_go(const TokenList& t, std::vector<SourceSymbol>& out);
void read_typescript(const TokenList& t, std::vector<SourceSymbol>& out);
void read_python(const TokenList& t, std::vector<SourceSymbol>& out);

}  // namespace qv::symbols
