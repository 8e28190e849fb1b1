// Fact-marker parsing, range fitting and symbol extraction over arbitrary
// chapter text: no crash, and every parsed marker keeps its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "services/source_slice/fact_markers.h"
#include "services/symbols/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Invalid sequences become U+FFFD first, so arbitrary bytes reach the parsers as valid UTF-8.
  const std::string text =
      qv::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  // The fixed .rs name chooses the language; the input has no say in it.
  const auto symbols = qv::extract_symbols(text, "chapter.rs");
  for (const auto& s : symbols) {
    if (s.endLine < s.startLine || s.startLine == 0) abort();
  }
  for (const auto& m : qv::parse_fact_markers(text)) {
    if (m.path.empty() || m.startLine > m.endLine) abort();
    if (m.path.starts_with("./") || m.path.find('\\') != std::string::npos) abort();
    if (!m.raw.starts_with("[FACT:") || !m.raw.ends_with("]")) abort();
    // The byte size serves as the line count. It is not 0 here, since a parsed marker needs text,
    // but a marker's range can still lie far past it.
    const uint32_t line_count = static_cast<uint32_t>(size);
    auto [start, end] = qv::snap_fact_range(m.startLine, m.endLine, line_count, symbols);
    if (start == 0) abort();
    (void)end;
  }
  return 0;
}
