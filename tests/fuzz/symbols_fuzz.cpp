// Symbol extraction over arbitrary text in every language it reads: no crash,
// no read outside the text, and every symbol keeps its invariants (a name, a
// range inside the text, one symbol per line, ascending lines).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/scanner/source_text.h"
#include "services/symbols/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kPaths[] = {"a.c",  "a.h",  "a.cpp", "A.java", "a.rs",
                                       "a.go", "a.ts", "a.py",  "a.kt"};
  if (size == 0) return 0;
  const char* path = kPaths[data[0] % (sizeof(kPaths) / sizeof(kPaths[0]))];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto lines = static_cast<uint32_t>(qv::split_lines(text).size());
  uint32_t previous = 0;
  for (const auto& s : qv::extract_symbols(text, path)) {
    if (s.name.empty() || s.startLine == 0 || s.endLine < s.startLine) abort();
    if (s.endLine > lines || s.startLine <= previous) abort();
    previous = s.startLine;
  }
  return 0;
}
