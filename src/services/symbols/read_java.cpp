// Java: classes, interfaces, enumerations, records and annotation types, with
// their methods and constructors (abstract and interface methods included).
// Method bodies are not looked into.
#include <algorithm>
#include <initializer_list>

#include "services/symbols/readers.h"

namespace qv::symbols {
namespace {

using sv = std::string_view;

// "non-sealed" is missing from this list because member() handles it as three tokens: "non", "-"
// and the word after it.
bool is_modifier(sv w) {
  for (sv m : {"public", "private", "protected", "static", "final", "abstract", "native",
               "synchronized", "transient", "volatile", "strictfp", "default", "sealed"}) {
    if (w == m) return true;
  }
  return false;
}

// body() walks a range and hands each declaration to member(), which calls body() again for a
// nested type, so an outer type is added to out_ before its members.
class JavaReader {
 public:
  JavaReader(const TokenList& t, std::vector<SourceSymbol>& out) : t_(t), out_(out) {}

  // The whole file is read like a type body; a package or import line has no parameter list, so
  // member() passes it up to its ';' and adds nothing.
  void run() { body(0, t_.size(), false); }

 private:
  // Skips annotations ("@Name", "@a.b.Name(...)") from k.
  size_t skip_annotations(size_t k, size_t e) const {
    // "@interface" declares an annotation type, so it is left for member() to recognize.
    while (k < e && t_.is(k, "@") && !t_.is(k + 1, "interface")) {
      ++k;
      while (t_.ident(k) && t_.is(k + 1, ".")) k += 2;
      if (t_.ident(k)) ++k;
      if (t_.is(k, "(")) k = t_.after(k);
    }
    return k;
  }

  // Declarations in [b, e): a compilation unit or a type body (`is_enum`: an
  // enumeration's body, whose constants come first).
  void body(size_t b, size_t e, bool is_enum) {
    // depth_ is shared by the nested calls. Past the limit a type's contents are left out, but the
    // type itself is already added and member() still resumes after its closing brace.
    NestingGuard guard(depth_);
    if (guard.too_deep()) return;
    size_t i = b;
    // Without a ';' after the constants, i runs to the end and the loop below reads nothing.
    if (is_enum) {
      while (i < e && !t_.is(i, ";")) i = t_.after(i);
      ++i;
    }
    while (i < e) {
      if (t_.is(i, ";") || t_.is(i, "}")) {
        ++i;
        continue;
      }
      i = member(i, e);
    }
  }

  // Answers the index where body() resumes; it must lie beyond i, or that loop would not end.
  size_t member(size_t i, size_t e) {
    size_t k = skip_annotations(i, e);
    while (k < e && t_.ident(k) && (is_modifier(t_[k].text) || t_.is(k, "non"))) {
      k = t_.is(k, "non") && t_.is(k + 1, "-") ? k + 3 : k + 1;
      k = skip_annotations(k, e);
    }
    if (k >= e) return e;
    if (t_.is(k, "{")) return t_.after(k);  // an initializer block
    const bool annotation = t_.is(k, "@") && t_.is(k + 1, "interface");
    // "record" can also be an ordinary name, so it counts as a declaration only when an identifier
    // follows.
    if (annotation || t_.is(k, "class") || t_.is(k, "interface") || t_.is(k, "enum") ||
        (t_.is(k, "record") && t_.ident(k + 1))) {
      size_t n = annotation ? k + 2 : k + 1;
      size_t q = n;
      while (q < e && !t_.is(q, "{") && !t_.is(q, ";")) q = t_.after(q);
      if (!t_.ident(n) || q >= e || !t_.is(q, "{")) return q + 1;
      const char* kind = annotation || t_.is(k, "interface") ? "interface"
                         : t_.is(k, "enum")                  ? "enum"
                                                             : "class";
      add_symbol(out_, std::string(t_[n].text), kind, t_[n].line, t_[t_.match[q]].line);
      body(q + 1, t_.match[q], t_.is(k, "enum"));
      return t_.match[q] + 1;
    }
    // A method, a constructor or a field: up to ';' or '{' outside brackets.
    size_t q = k;
    // e stands for "no parameter list yet". In "int size(int n) {" paren becomes the '(' after
    // "size"; in "int x = f(1);" the '=' comes first, so paren stays e and no function is added.
    size_t paren = e;
    bool assigns = false;
    while (q < e && !t_.is(q, ";") && !t_.is(q, "}")) {
      if (t_.is(q, "=")) assigns = true;
      if (t_.is(q, "(") && paren == e && !assigns && q > k && t_.ident(q - 1)) paren = q;
      if (t_.is(q, "{")) {
        // Braces after '=' belong to the value, such as an array initializer, so the scan goes on
        // to the field's own ';'.
        if (assigns) {
          q = t_.after(q);
          continue;
        }
        break;
      }
      q = t_.after(q);
    }
    if (paren < e && !assigns && q <= e) {
      const Token& name = t_[paren - 1];
      bool has_body = q < e && t_.is(q, "{");
      // Without a body the end is the ';' line; the min keeps the index inside the range when the
      // scan ran out at e.
      uint32_t end_line = has_body ? t_[t_.match[q]].line : t_[std::min(q, e - 1)].line;
      if (!is_symbol_stop_word(name.text) && !name.is("new")) {
        add_symbol(out_, std::string(name.text), "function", name.line, end_line);
      }
      return has_body ? t_.match[q] + 1 : q + 1;
    }
    if (q < e && t_.is(q, "{")) return t_.after(q);
    return q + 1;
  }

  const TokenList& t_;
  std::vector<SourceSymbol>& out_;
  int depth_ = 0;
};

}  // namespace

void read_java(const TokenList& t, std::vector<SourceSymbol>& out) {
  JavaReader(t, out).run();
}

}  // namespace qv::symbols
