// Rust items: functions (trait and impl methods included), structures (plain,
// tuple and generic), unions, enumerations, traits, type aliases, impl blocks
// (named after the type they implement for), constants and statics, also
// when declared inside a function body.
#include "services/symbols/readers.h"

namespace qv::symbols {
namespace {

using sv = std::string_view;

class RustReader {
 public:
  RustReader(const TokenList& t, std::vector<SourceSymbol>& out) : t_(t), out_(out) {}

  void run() { items(0, t_.size()); }

 private:
  // Index of the first ';' or '{' at depth 0 from k (or e), brackets skipped.
  size_t head_end(size_t k, size_t e) const {
    while (k < e && !t_.is(k, ";") && !t_.is(k, "{")) {
      if (t_.is(k, "}")) return k;
      k = t_.is(k, "(") || t_.is(k, "[") ? t_.after(k) : k + 1;
    }
    return k;
  }

  // Index of the ';' that ends an item whose value may hold braces.
  size_t semicolon(size_t k, size_t e) const {
    while (k < e && !t_.is(k, ";") && !t_.is(k, "}")) k = t_.after(k);
    return k;
  }

  uint32_t line_of(size_t k) const { return t_[k < t_.size() ? k : t_.size() - 1].line; }

  // The end of an item whose head runs from k: its body's closing brace, or
  // its ';'. Answers the index after it and sets `end_line`.
  size_t finish(size_t k, size_t e, uint32_t& end_line) const {
    size_t h = head_end(k, e);
    if (h < e && t_.is(h, "{")) {
      end_line = line_of(t_.match[h]);
      return t_.match[h] + 1;
    }
    end_line = line_of(h < e ? h : e - 1);
    return h + 1;
  }

  // The name of the type an impl block is for: the last path segment of the
  // type after "for" (or of the only type), without its arguments.
  std::string impl_name(size_t k, size_t h) const {
    size_t from = k;
    int angle = 0;
    for (size_t q = k; q < h; q = t_.after(q)) {
      if (t_.is(q, "<")) ++angle;
      if (t_.is(q, ">")) --angle;
      if (angle == 0 && t_.is(q, "for")) from = q + 1;
      if (angle == 0 && t_.is(q, "where")) {
        h = q;
        break;
      }
    }
    std::string name;
    angle = 0;
    for (size_t q = from; q < h; q = t_.after(q)) {
      if (t_.is(q, "<")) ++angle;
      if (t_.is(q, ">")) --angle;
      if (angle == 0 && t_.ident(q) && !t_.is(q, "dyn") && !t_.is(q, "mut") && !t_.is(q, "const") &&
          !t_.is(q, "unsafe")) {
        name = std::string(t_[q].text);
      }
    }
    return name;
  }

  void items(size_t b, size_t e) {
    NestingGuard guard(depth_);
    if (guard.too_deep()) return;
    size_t i = b;
    while (i < e) {
      const Token& x = t_[i];
      if (x.is(";") || x.is("}") || x.is(")") || x.is("]")) {
        ++i;
        continue;
      }
      if (x.is("#")) {  // #[attribute] or #![attribute]
        size_t k = i + 1;
        if (t_.is(k, "!")) ++k;
        i = t_.is(k, "[") ? t_.after(k) : k;
        continue;
      }
      i = item(i, e);
    }
  }

  size_t item(size_t i, size_t e) {
    size_t k = i;
    // Visibility and qualifiers.
    for (;;) {
      if (t_.is(k, "pub")) {
        k = t_.is(k + 1, "(") ? t_.after(k + 1) : k + 1;
      } else if (t_.is(k, "default") || t_.is(k, "async") || t_.is(k, "unsafe") ||
                 (t_.is(k, "const") && (t_.is(k + 1, "fn") || t_.is(k + 1, "unsafe") ||
                                        t_.is(k + 1, "async") || t_.is(k + 1, "extern")))) {
        ++k;
      } else if (t_.is(k, "extern") && !t_.is(k + 1, "crate")) {
        ++k;
        if (k < e && t_[k].kind == TokKind::String) ++k;
        if (t_.is(k, "{")) {  // a block of foreign items
          items(k + 1, t_.match[k]);
          return t_.match[k] + 1;
        }
      } else {
        break;
      }
    }
    if (k >= e) return e;
    const Token& kw = t_[k];
    auto named = [&](const char* kind) {
      size_t n = k + 1;
      if (kw.is("static") && t_.is(n, "mut")) ++n;
      if (!t_.ident(n)) return finish_skip(k, e);
      uint32_t end_line = 0;
      size_t next = (kw.is("const") || kw.is("static") || kw.is("type"))
                        ? semicolon(n, e) + 1
                        : finish(n + 1, e, end_line);
      if (kw.is("const") || kw.is("static") || kw.is("type")) end_line = line_of(next - 1);
      if (t_[n].text != "_") add_symbol(out_, std::string(t_[n].text), kind, t_[n].line, end_line);
      // Items may be declared inside a function body too.
      if (kw.is("fn") && next > 0 && t_.is(next - 1, "}")) {
        size_t open = head_end(n + 1, e);
        if (open < e && t_.is(open, "{")) items(open + 1, t_.match[open]);
      }
      return next;
    };
    if (kw.is("fn")) return named("function");
    if (kw.is("struct") || kw.is("union")) return named("struct");
    if (kw.is("enum")) return named("enum");
    if (kw.is("type")) return named("type");
    if (kw.is("const") || kw.is("static")) return named("const");
    if (kw.is("trait") || (kw.is("auto") && t_.is(k + 1, "trait"))) {
      size_t n = kw.is("auto") ? k + 2 : k + 1;
      size_t h = head_end(n, e);
      if (!t_.ident(n) || h >= e || !t_.is(h, "{")) return h + 1;
      add_symbol(out_, std::string(t_[n].text), "interface", t_[n].line, line_of(t_.match[h]));
      items(h + 1, t_.match[h]);
      return t_.match[h] + 1;
    }
    if (kw.is("impl")) {
      size_t h = head_end(k + 1, e);
      if (h >= e || !t_.is(h, "{")) return h + 1;
      add_symbol(out_, impl_name(k + 1, h), "class", kw.line, line_of(t_.match[h]));
      items(h + 1, t_.match[h]);
      return t_.match[h] + 1;
    }
    if (kw.is("mod")) {
      size_t h = head_end(k + 1, e);
      if (h < e && t_.is(h, "{")) {
        items(h + 1, t_.match[h]);
        return t_.match[h] + 1;
      }
      return h + 1;
    }
    if (kw.is("macro_rules") || (kw.ident() && t_.is(k + 1, "!"))) {
      // A macro definition or a macro called in item position.
      size_t q = k + 2;
      if (t_.ident(q)) ++q;
      if (t_.opens(q)) {
        q = t_.after(q);
        if (t_.is(q, ";")) ++q;
        return q;
      }
      return q;
    }
    return finish_skip(k, e);
  }

  // Passes over an item that names nothing (a use declaration, an
  // expression).
  size_t finish_skip(size_t k, size_t e) const {
    size_t h = head_end(k, e);
    if (h < e && t_.is(h, "{")) {
      size_t next = t_.match[h] + 1;
      return next;
    }
    return h + 1;
  }

  const TokenList& t_;
  std::vector<SourceSymbol>& out_;
  int depth_ = 0;
};

}  // namespace

void read_rust(const TokenList& t, std::vector<SourceSymbol>& out) {
  RustReader(t, out).run();
}

}  // namespace qv::symbols
