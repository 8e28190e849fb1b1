/*
 * Finds fact citations in text, turns each into a path with a line range, and fits such ranges to
 * a file's length and symbols. parse_fact_markers and replace_fact_markers share one scanner,
 * which hands each bracketed body to the parser, so both agree on what counts as a marker. Fitting
 * is a separate later step, since parsing looks only at the text. Nothing here keeps state between
 * calls or reads a file.
 */
#include "services/source_slice/fact_markers.h"

#include <limits>
#include <optional>

#include "common/text.h"

namespace qv {
namespace {

using sv = std::string_view;

// Position of the next "[fact:" at or after `from`, ignoring ASCII case.
size_t find_prefix(sv text, size_t from) {
  static constexpr sv kPrefix = "[fact:";
  for (size_t at = text.find('[', from); at != sv::npos; at = text.find('[', at + 1)) {
    // Later brackets lie even nearer the end, so none of them can have room for the prefix either.
    if (text.size() - at < kPrefix.size()) return sv::npos;
    bool same = true;
    for (size_t k = 1; k < kPrefix.size() && same; ++k)
      same = ascii_lower(text[at + k]) == kPrefix[k];
    if (same) return at;
  }
  return sv::npos;
}

sv strip_leading_l(sv s) {
  while (!s.empty() && (s.front() == 'L' || s.front() == 'l')) s.remove_prefix(1);
  return s;
}

// An optional '+' and one or more decimal digits, at most 4294967295.
std::optional<uint32_t> parse_line_number(sv s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested after each digit, so `value` never exceeds ten times the 32-bit maximum
    // plus 9 and cannot wrap in 64 bits.
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<FactMarker> parse_body(sv body) {
  sv trimmed = trim_unicode(body);
  // A '#' wins over any ':', and the last one counts: "C:/x.cpp:5" splits into "C:/x.cpp" and "5".
  size_t sep = trimmed.rfind('#');
  if (sep == sv::npos) sep = trimmed.rfind(':');
  if (sep == sv::npos) return std::nullopt;

  std::string path(trim_unicode(trimmed.substr(0, sep)));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  size_t lead = 0;
  while (path.compare(lead, 2, "./") == 0) lead += 2;
  path.erase(0, lead);
  if (path.empty()) return std::nullopt;

  sv lines = strip_leading_l(trim_unicode(trimmed.substr(sep + 1)));
  std::optional<uint32_t> first, second;
  if (size_t dash = lines.find('-'); dash != sv::npos) {
    first = parse_line_number(trim_unicode(lines.substr(0, dash)));
    // The second number may carry its own L: "L10-L20" arrives here as "10-L20".
    second = parse_line_number(trim_unicode(strip_leading_l(trim_unicode(lines.substr(dash + 1)))));
  } else {
    first = second = parse_line_number(trim_unicode(lines));
  }
  if (!first || !second) return std::nullopt;

  FactMarker marker;
  marker.path = std::move(path);
  // A reversed range is accepted: "20-10" becomes 10 to 20.
  marker.startLine = std::min(*first, *second);
  marker.endLine = std::max(*first, *second);
  marker.raw.reserve(body.size() + 7);
  // `body` goes in untrimmed, but the prefix is always upper case, even where the text has
  // "[fact:".
  marker.raw.append("[FACT:").append(body).append("]");
  return marker;
}

uint64_t distance(uint32_t a, uint32_t b) {
  return a > b ? a - b : b - a;
}

}  // namespace

namespace {

// Calls fn(begin, end, marker) for every "[fact:...]" span of the text, in
// order; `end` is one past its "]" and `marker` is empty when the body does
// not parse. An unterminated span ends the scan.
template <class F>
void for_each_marker_span(sv text, F&& fn) {
  size_t pos = 0;
  while (true) {
    size_t at = find_prefix(text, pos);
    if (at == sv::npos) break;
    size_t body_start = at + 6;
    size_t close = text.find(']', body_start);
    if (close == sv::npos) break;
    fn(at, close + 1, parse_body(text.substr(body_start, close - body_start)));
    // The scan resumes after the "]", so a prefix inside a body never starts a marker of its own.
    pos = close + 1;
  }
}

}  // namespace

std::vector<FactMarker> parse_fact_markers(std::string_view text) {
  std::vector<FactMarker> out;
  for_each_marker_span(text, [&](size_t, size_t, std::optional<FactMarker> marker) {
    if (marker) out.push_back(std::move(*marker));
  });
  return out;
}

std::string replace_fact_markers(std::string_view text,
                                 const std::function<std::string(const FactMarker&)>& replace) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for_each_marker_span(text, [&](size_t begin, size_t end, std::optional<FactMarker> marker) {
    // `copied` stays put, so the unparsed marker goes out with the next stretch of plain text.
    if (!marker) return;
    out.append(text.substr(copied, begin - copied));
    out.append(replace(*marker));
    copied = end;
  });
  out.append(text.substr(copied));
  return out;
}

std::string format_fact_marker(std::string_view path, uint32_t start_line, uint32_t end_line) {
  std::string out = "[FACT:";
  out.append(path).append(":").append(std::to_string(start_line));
  out.append("-").append(std::to_string(end_line)).append("]");
  return out;
}

std::pair<uint32_t, uint32_t> snap_fact_range(uint32_t start_line, uint32_t end_line,
                                              uint32_t line_count,
                                              const std::vector<SourceSymbol>& symbols) {
  if (start_line == 0) start_line = 1;
  // With 100 lines, an end of 110 becomes 100 while 111 stays. The sum is taken in 64 bits so a
  // huge `line_count` cannot wrap. The start is not pulled back, so 105-108 becomes 105-100, and
  // callers must check the order.
  if (line_count > 0 && end_line > line_count &&
      static_cast<uint64_t>(end_line) <= static_cast<uint64_t>(line_count) + 10) {
    end_line = line_count;
  }
  const SourceSymbol* best = nullptr;
  uint64_t best_sum = 0;
  for (const auto& symbol : symbols) {
    uint64_t ds = distance(symbol.startLine, start_line);
    uint64_t de = distance(symbol.endLine, end_line);
    // Both ends must be near: for 12-40, a symbol at 10-45 gives 2 and 5, a sum of 7, while one at
    // 12-60 is passed over.
    if (ds > 10 || de > 10) continue;
    if (!best || ds + de < best_sum) {
      best = &symbol;
      best_sum = ds + de;
    }
  }
  if (best) return {best->startLine, best->endLine};
  return {start_line, end_line};
}

nlohmann::ordered_json fact_marker_to_json(const FactMarker& marker) {
  return nlohmann::ordered_json{{"path", marker.path},
                                {"startLine", marker.startLine},
                                {"endLine", marker.endLine},
                                {"raw", marker.raw}};
}

}  // namespace qv
