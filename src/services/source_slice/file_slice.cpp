/*
 * Cuts a long source file down to fenced blocks of numbered text. build_file_slice puts the head
 * first, then an outline in the order the symbols came, then code windows in line order. For the
 * windows it ranks symbol indices by score, turns the best into line ranges, sorts those by start
 * and joins near ones. Ranges stay 0-based with an exclusive end until printed, and they are not
 * checked against the head, so its lines can appear twice.
 */
#include "services/source_slice/file_slice.h"

#include <algorithm>

namespace qv {
namespace {

constexpr size_t kHeadLines = 80;
constexpr size_t kOutlineSymbols = 50;
constexpr size_t kChosenSymbols = 35;
constexpr uint64_t kContextLines = 40;
constexpr uint64_t kMergeGap = 10;

struct Window {
  std::vector<std::string> labels;
  uint64_t start = 0;  // 0-based index of the first line shown
  uint64_t end = 0;    // 0-based, exclusive
};

}  // namespace

std::string number_source_lines(const std::string* lines, size_t count, uint64_t first_number) {
  std::string out;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += lines[i].size() + 16;
  out.reserve(total);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\n');
    out.push_back('L');
    out.append(std::to_string(first_number + i));
    out.append(": ");
    out.append(lines[i]);
  }
  return out;
}

std::string number_source_lines(const std::vector<std::string>& lines, uint64_t first_number) {
  return number_source_lines(lines.data(), lines.size(), first_number);
}

std::string source_block(std::string_view header, std::string_view numbered_text) {
  std::string out;
  out.reserve(header.size() + numbered_text.size() + 10);
  out.append(header).append("\n```\n").append(numbered_text).append("\n```");
  return out;
}

uint32_t symbol_slice_score(const SourceSymbol& symbol) {
  uint32_t weight = 100;
  const std::string& k = symbol.kind;
  if (k == "struct" || k == "class" || k == "type" || k == "enum" || k == "interface") {
    weight = 1000;
  } else if (k == "function") {
    weight = 500;
  }
  // A reversed range counts as one line. With the cap at 100, scores run from 1001 to 1100 for
  // types, 501 to 600 for functions and 101 to 200 for the rest, so length cannot lift a symbol
  // out of its group.
  uint64_t span = symbol.endLine < symbol.startLine
                      ? 1
                      : static_cast<uint64_t>(symbol.endLine) - symbol.startLine + 1;
  return weight + static_cast<uint32_t>(std::min<uint64_t>(span, 100));
}

std::string build_file_slice(std::string_view path, const std::vector<std::string>& lines,
                             const std::vector<SourceSymbol>& symbols) {
  const std::string p(path);
  const size_t head_count = std::min(kHeadLines, lines.size());
  std::string out = source_block("### File: " + p + " (head 1-" + std::to_string(head_count) + ")",
                                 number_source_lines(lines.data(), head_count, 1));
  if (symbols.empty()) return out;

  std::string outline;
  const size_t listed = std::min(kOutlineSymbols, symbols.size());
  for (size_t i = 0; i < listed; ++i) {
    const auto& s = symbols[i];
    if (i > 0) outline.push_back('\n');
    outline += "- " + s.kind + " " + s.name + " (L" + std::to_string(s.startLine) + "-L" +
               std::to_string(s.endLine) + ")";
  }
  if (symbols.size() > kOutlineSymbols) {
    outline += "\n- ... 另有 " + std::to_string(symbols.size() - kOutlineSymbols) + " 个符号未列出";
  }
  out += "\n\n";
  out += source_block(
      "### File: " + p + " :: 符号骨架概览 (共 " + std::to_string(symbols.size()) + " 个符号)",
      outline);

  std::vector<size_t> ranked(symbols.size());
  for (size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  // Indices are sorted so the symbols stay in place, and the stable sort keeps equal scores in
  // their given order when the list is cut.
  std::stable_sort(ranked.begin(), ranked.end(), [&](size_t a, size_t b) {
    return symbol_slice_score(symbols[a]) > symbol_slice_score(symbols[b]);
  });
  ranked.resize(std::min(kChosenSymbols, ranked.size()));

  const uint64_t line_count = lines.size();
  std::vector<Window> windows;
  for (size_t index : ranked) {
    const auto& s = symbols[index];
    Window w;
    w.start = s.startLine >= kContextLines + 1 ? s.startLine - (kContextLines + 1) : 0;
    w.end = std::min<uint64_t>(static_cast<uint64_t>(s.endLine) + kContextLines, line_count);
    if (w.end <= w.start) continue;
    w.labels.push_back(s.kind + " " + s.name);
    windows.push_back(std::move(w));
  }
  std::stable_sort(windows.begin(), windows.end(),
                   [](const Window& a, const Window& b) { return a.start < b.start; });

  std::vector<Window> merged;
  for (auto& w : windows) {
    // With the previous end at 160, a start of 170 still joins and the ten lines between are
    // shown, while 171 opens a new window. Looking at the last merged window is enough because
    // starts ascend.
    if (!merged.empty() && w.start <= merged.back().end + kMergeGap) {
      Window& last = merged.back();
      // A window nested in the previous one may end earlier, so the larger end is kept.
      last.end = std::max(last.end, w.end);
      for (auto& label : w.labels) {
        if (std::find(last.labels.begin(), last.labels.end(), label) == last.labels.end()) {
          last.labels.push_back(std::move(label));
        }
      }
    } else {
      merged.push_back(std::move(w));
    }
  }

  for (const auto& w : merged) {
    std::string labels;
    for (size_t i = 0; i < w.labels.size(); ++i) {
      if (i > 0) labels += ", ";
      labels += w.labels[i];
    }
    out += "\n\n";
    out += source_block("### File: " + p + " :: [" + labels + "] (L" + std::to_string(w.start + 1) +
                            "-L" + std::to_string(w.end) + ")",
                        number_source_lines(lines.data() + w.start, w.end - w.start, w.start + 1));
  }
  return out;
}

}  // namespace qv
