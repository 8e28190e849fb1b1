// Python: classes and functions at any depth (methods and nested functions
// included). A definition ends with the last line of the last statement
// indented deeper than its own line; strings and comments never count as
// statements, and a signature may run over any number of lines.
#include "services/symbols/readers.h"

namespace qv::symbols {
namespace {

struct Logical {
  size_t first;       // first token
  size_t last;        // last token
  uint32_t indent;    // of its first line
  uint32_t end_line;  // last line it occupies
};

}  // namespace

void read_python(const TokenList& t, std::vector<SourceSymbol>& out) {
  std::vector<Logical> lines;
  for (size_t k = 0; k < t.size();) {
    size_t first = k;
    while (k < t.size() && !t[k].logical_end) ++k;
    size_t last = k < t.size() ? k : t.size() - 1;
    lines.push_back({first, last, t[first].indent, t[last].end_line});
    k = last + 1;
  }
  for (size_t l = 0; l < lines.size(); ++l) {
    size_t k = lines[l].first;
    if (t.is(k, "async") && k < lines[l].last) ++k;
    const bool is_def = t.is(k, "def");
    if (!is_def && !t.is(k, "class")) continue;
    if (k + 1 > lines[l].last || !t.ident(k + 1)) continue;
    uint32_t end = lines[l].end_line;
    for (size_t m = l + 1; m < lines.size() && lines[m].indent > lines[l].indent; ++m) {
      end = lines[m].end_line;
    }
    add_symbol(out, std::string(t[k + 1].text), is_def ? "function" : "class", t[k + 1].line, end);
  }
}

}  // namespace qv::symbols
