// Go: functions and methods, the methods an interface declares, struct,
// interface and other named types (in single and grouped declarations), and
// constants. Function bodies are not looked into.
#include "services/symbols/readers.h"

namespace qv::symbols {
namespace {

class GoReader {
 public:
  GoReader(const TokenList& t, std::vector<SourceSymbol>& out) : t_(t), out_(out) {}

  void run() {
    const size_t e = t_.size();
    size_t i = 0;
    while (i < e) {
      const Token& x = t_[i];
      if (x.is("func")) {
        i = func(i, e);
      } else if ((x.is("type") || x.is("const")) && t_.is(i + 1, "(")) {
        size_t close = t_.match[i + 1];
        for (size_t q = i + 2; q < close;) q = spec(q, close, x.is("type"));
        i = close + 1;
      } else if (x.is("type") || x.is("const")) {
        i = spec(i + 1, e, x.is("type"));
      } else {
        i = t_.after(i);
      }
    }
  }

 private:
  // The index after the line that token k starts or continues (brackets are
  // passed over whole), within e.
  size_t line_end(size_t k, size_t e) const {
    size_t q = k;
    while (q < e) {
      size_t next = t_.after(q);
      if (next >= e || t_[next].bol || t_.is(next, ";")) return next;
      q = next;
    }
    return e;
  }

  size_t func(size_t i, size_t e) {
    size_t k = i + 1;
    if (t_.is(k, "(")) k = t_.after(k);  // the receiver
    if (!t_.ident(k)) return k;
    size_t name = k;
    // The body is the first '{' that is not a struct or interface type.
    size_t q = k + 1;
    while (q < e) {
      if (t_.is(q, "{")) {
        if (t_.is(q - 1, "struct") || t_.is(q - 1, "interface")) {
          q = t_.after(q);
          continue;
        }
        break;
      }
      size_t next = t_.after(q);
      if (next >= e || (t_[next].bol && !t_.is(q, ",") && !t_.is(q, "("))) {
        // A declaration without a body (implemented elsewhere).
        add_symbol(out_, std::string(t_[name].text), "function", t_[name].line, t_[q].end_line);
        return next;
      }
      q = next;
    }
    if (q >= e) return e;
    add_symbol(out_, std::string(t_[name].text), "function", t_[name].line, t_[t_.match[q]].line);
    return t_.match[q] + 1;
  }

  // True when the brackets at k hold type parameters ("[T any]") rather than
  // an array length ("[4]").
  bool type_params(size_t k) const {
    size_t close = t_.match[k];
    return close > k + 2 && t_.ident(k + 1) && !t_.is(k + 2, "]");
  }

  // One entry of a type or const group starting at k; answers the index after it.
  size_t spec(size_t k, size_t e, bool type) {
    if (!t_.ident(k)) return line_end(k, e);
    size_t name = k;
    size_t q = k + 1;
    if (type && t_.is(q, "[") && type_params(q)) q = t_.after(q);
    if (t_.is(q, "=")) ++q;
    const char* kind = type ? "type" : "const";
    if (type && t_.is(q, "struct")) kind = "struct";
    if (type && t_.is(q, "interface")) kind = "interface";
    size_t end = line_end(k, e);
    uint32_t end_line = t_[end - 1].end_line;
    add_symbol(out_, std::string(t_[name].text), kind, t_[name].line, end_line);
    if (kind == std::string_view("interface") && t_.is(q + 1, "{")) {
      size_t close = t_.match[q + 1];
      for (size_t m = q + 2; m < close;) {
        size_t next = line_end(m, close);
        if (t_.ident(m) && t_.is(m + 1, "(")) {
          add_symbol(out_, std::string(t_[m].text), "function", t_[m].line, t_[next - 1].end_line);
        }
        m = next;
      }
    }
    return end;
  }

  const TokenList& t_;
  std::vector<SourceSymbol>& out_;
};

}  // namespace

void read_go(const TokenList& t, std::vector<SourceSymbol>& out) {
  GoReader(t, out).run();
}

}  // namespace qv::symbols
