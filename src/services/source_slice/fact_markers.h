// Fact markers: the citations "[FACT:path:first-last]" that chapters place
// after claims about the source, and the rule that fits a cited range to a
// file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "services/symbols/symbols.h"

namespace qv {

struct FactMarker {
  std::string path;  // '/' separators, no leading "./"
  uint32_t startLine = 0;
  uint32_t endLine = 0;  // never below startLine in a parsed marker
  // "[FACT:" + the body exactly as written + "]".
  std::string raw;

  bool operator==(const FactMarker&) const = default;
};

// Every well-formed marker of a text, in text order. Never fails: a marker
// that does not parse is skipped, and an unterminated one ends the scan.
std::vector<FactMarker> parse_fact_markers(std::string_view text);

// The text with every well-formed marker (as parse_fact_markers finds them)
// replaced by what `replace` makes of it; a marker that does not parse stays
// exactly as written.
std::string replace_fact_markers(std::string_view text,
                                 const std::function<std::string(const FactMarker&)>& replace);

// The written form "[FACT:{path}:{start}-{end}]".
std::string format_fact_marker(std::string_view path, uint32_t start_line, uint32_t end_line);

// Fits a cited range to a file: line 0 becomes 1, an end at most 10 lines past
// the end of a non-empty file is pulled back to its last line, and a range
// within 10 lines (at each end) of a symbol becomes exactly that symbol's
// range (the closest one; the first on ties). Does not judge validity.
std::pair<uint32_t, uint32_t> snap_fact_range(uint32_t start_line, uint32_t end_line,
                                              uint32_t line_count,
                                              const std::vector<SourceSymbol>& symbols);

// {"path", "startLine", "endLine", "raw"}.
nlohmann::ordered_json fact_marker_to_json(const FactMarker& marker);

}  // namespace qv
