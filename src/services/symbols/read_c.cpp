// C and C++: function definitions, classes, structures, unions, enumerations,
// typedef names and C++ type aliases. Declarations without a body (function
// prototypes, forward declarations, variables) are not definitions and give
// nothing; function bodies are not looked into.
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "services/symbols/readers.h"

namespace qv::symbols {
namespace {

using sv = std::string_view;
constexpr size_t npos = static_cast<size_t>(-1);

bool one_of(sv w, std::initializer_list<sv> words) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Words followed by a parenthesised argument that is not a parameter list.
bool is_attribute_call(sv w) {
  return one_of(w, {"__attribute__", "__attribute", "__declspec", "alignas", "_Alignas", "decltype",
                    "__typeof__", "__typeof", "typeof", "noexcept", "throw", "__asm__", "__asm",
                    "asm", "_Pragma", "__pragma", "__THROW", "__nonnull", "__wur"});
}

bool is_control_word(sv w) {
  return one_of(
      w,
      {"if",       "else",    "for",           "while",          "do",     "switch",    "case",
       "return",   "goto",    "sizeof",        "catch",          "throw",  "new",       "delete",
       "defined",  "alignof", "static_assert", "_Static_assert", "typeid", "co_return", "co_await",
       "co_yield", "_Generic"});
}

// Keywords and built-in type names, which never name a definition.
bool is_keyword(sv w) {
  return one_of(w, {"void",    "int",       "char",      "bool",      "_Bool",    "float",
                    "double",  "short",     "long",      "auto",      "unsigned", "signed",
                    "const",   "constexpr", "static",    "inline",    "extern",   "volatile",
                    "mutable", "virtual",   "override",  "final",     "explicit", "noexcept",
                    "public",  "private",   "protected", "struct",    "class",    "enum",
                    "union",   "typename",  "template",  "namespace", "using",    "typedef",
                    "true",    "false",     "nullptr",   "register",  "restrict", "wchar_t",
                    "char8_t", "char16_t",  "char32_t",  "this",      "operator"}) ||
         is_control_word(w);
}

bool is_specifier(sv w) {
  return one_of(w, {"static", "const", "volatile", "extern", "inline", "constexpr", "consteval",
                    "constinit", "thread_local", "register", "export", "_Thread_local",
                    "__extension__", "mutable", "friend"});
}

bool is_access_word(sv w) {
  return one_of(w, {"public", "private", "protected", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"});
}

struct Head {
  std::string name;
  uint32_t line;
};

class CReader {
 public:
  CReader(const TokenList& t, bool cpp, std::vector<SourceSymbol>& out)
      : t_(t), cpp_(cpp), out_(out) {}

  void run() { scope(0, t_.size(), false, ""); }

 private:
  // Reads the declarations in [b, e); `in_class` for a class body, whose
  // name is `cls`.
  void scope(size_t b, size_t e, bool in_class, sv cls) {
    NestingGuard guard(depth_);
    if (guard.too_deep()) return;
    size_t i = b;
    while (i < e) {
      if (t_.is(i, ";") || t_.is(i, "}") || t_.is(i, ")") || t_.is(i, "]")) {
        ++i;
        continue;
      }
      if (in_class && t_.ident(i) && is_access_word(t_[i].text)) {
        size_t k = i;
        while (k < e && t_.ident(k)) ++k;
        if (t_.is(k, ":")) {
          i = k + 1;
          continue;
        }
      }
      size_t next = statement(i, e, in_class, cls);
      i = std::max(next, i + 1);
    }
  }

  // The end of a template argument list opening at k ('<'), or k + 1 when
  // the angle bracket does not open one.
  size_t skip_angle(size_t k, size_t e) const {
    int depth = 0;
    for (size_t q = k; q < e;) {
      if (t_.is(q, "<")) {
        ++depth;
      } else if (t_.is(q, ">")) {
        if (--depth == 0) return q + 1;
      } else if (t_.is(q, "(") || t_.is(q, "[")) {
        q = t_.after(q);
        continue;
      } else if (t_.is(q, ";") || t_.is(q, "{") || t_.is(q, "}") || t_.is(q, ")")) {
        return k + 1;
      }
      ++q;
    }
    return k + 1;
  }

  size_t statement(size_t i, size_t e, bool in_class, sv cls) {
    // The statement ends at the first ';' or '{' outside brackets. Braces of
    // an initializer ("= {...}") or of a member initializer ("a_{1}" after a
    // constructor's ':') belong to the statement.
    size_t j = i;
    bool assigns = false;
    bool init_list = false;
    while (j < e) {
      const Token& x = t_[j];
      if (x.ident()) {
        if (x.text == "template" && t_.is(j + 1, "<")) {
          j = skip_angle(j + 1, e);
          continue;
        }
        if (x.text == "operator") {
          j = operator_param_paren(j, e);
          continue;
        }
        ++j;
        continue;
      }
      if (x.is("(") || x.is("[")) {
        bool paren = x.is("(");
        j = t_.after(j);
        if (paren && t_.is(j, ":")) init_list = true;
        continue;
      }
      if (x.is("=")) assigns = true;
      if (x.is(";") || x.is("}")) break;
      if (x.is("{")) {
        bool member_init = init_list && j > i && (t_.ident(j - 1) || t_.is(j - 1, ">"));
        if (member_init || assigns) {
          j = t_.after(j);
          continue;
        }
        break;
      }
      ++j;
    }
    if (j > e) j = e;
    return analyze(i, j, e, in_class, cls);
  }

  // From the word "operator" at k: the index of the parameter list's '('.
  size_t operator_param_paren(size_t k, size_t e) const {
    size_t q = k + 1;
    if (t_.is(q, "(") && t_.is(q + 1, ")")) return q + 2;
    while (q < e && !t_.is(q, "(") && !t_.is(q, ";") && !t_.is(q, "{")) ++q;
    return q;
  }

  // Leading attributes and macros that decorate a declaration.
  size_t skip_decorations(size_t k, size_t j) const {
    for (;;) {
      if (t_.is(k, "[") && t_.is(k + 1, "[")) {
        k = t_.after(k);
      } else if (t_.ident(k) && is_attribute_call(t_[k].text) && t_.is(k + 1, "(")) {
        k = t_.after(k + 1);
      } else {
        return std::min(k, j);
      }
    }
  }

  // Macros that stand alone on their line before a declaration
  // ("G_BEGIN_DECLS"), unless the rest would be a function without a return
  // type (then the macro is that type).
  size_t skip_line_macros(size_t k, size_t j) const {
    while (k + 1 < j && t_.ident(k) && is_macro_name(t_[k].text) && t_[k + 1].bol &&
           !(t_.ident(k + 1) && t_.is(k + 2, "("))) {
      ++k;
    }
    return k;
  }

  size_t analyze(size_t i, size_t j, size_t e, bool in_class, sv cls) {
    const bool brace = j < e && t_.is(j, "{");
    const size_t body_end = brace ? t_.match[j] : j;
    size_t k = skip_decorations(skip_line_macros(i, j), j);
    if (t_.is(k, "extern") && k + 1 < j && t_[k + 1].kind == TokKind::String) {
      if (brace && k + 2 == j) {
        scope(j + 1, body_end, in_class, cls);
        return body_end + 1;
      }
      k += 2;
    }
    if (cpp_ && brace &&
        (t_.is(k, "namespace") || (t_.is(k, "inline") && t_.is(k + 1, "namespace")))) {
      scope(j + 1, body_end, false, "");
      return body_end + 1;
    }
    k = skip_line_macros(k, j);
    while (t_.is(k, "template") && t_.is(k + 1, "<")) k = skip_angle(k + 1, j);
    k = skip_decorations(k, j);

    // "typedef", possibly after macros that stand before declarations.
    bool is_typedef = false;
    {
      size_t q = k;
      while (q < j && t_.ident(q) && is_macro_name(t_[q].text)) {
        q = t_.is(q + 1, "(") ? t_.after(q + 1) : q + 1;
      }
      if (t_.is(q, "typedef")) {
        is_typedef = true;
        k = q + 1;
      }
    }

    if (brace) {
      if (size_t kw = type_keyword(k, j); kw != npos) {
        size_t next = type_body(i, kw, j, e, is_typedef);
        if (next != npos) return next;
      }
      if (!is_typedef) {
        if (auto head = function_head(k, j, in_class, cls)) {
          add_symbol(out_, std::move(head->name), "function", head->line, t_[body_end].line);
        }
      }
      return body_end + 1;
    }
    if (is_typedef) {
      typedef_names(k, j, npos);
    } else if (cpp_ && t_.is(k, "using") && t_.ident(k + 1) && t_.is(k + 2, "=")) {
      add_symbol(out_, std::string(t_[k + 1].text), "type", t_[k + 1].line,
                 t_[j < e ? j : e - 1].line);
    }
    return j + 1;
  }

  // The index of "class", "struct", "union" or "enum" when only specifiers,
  // attributes and macros stand before it.
  size_t type_keyword(size_t k, size_t j) const {
    for (size_t q = k; q < j;) {
      const Token& x = t_[q];
      if (x.is("struct") || x.is("union") || x.is("enum") || (cpp_ && x.is("class"))) return q;
      if (x.ident() && (is_specifier(x.text) || is_macro_name(x.text))) {
        ++q;
        continue;
      }
      if (x.ident() && is_attribute_call(x.text) && t_.is(q + 1, "(")) {
        q = t_.after(q + 1);
        continue;
      }
      if (x.is("[") && t_.is(q + 1, "[")) {
        q = t_.after(q);
        continue;
      }
      return npos;
    }
    return npos;
  }

  // A class, structure, union or enumeration with its body at j; answers
  // the index after the whole declaration, or npos when the head is not a
  // type definition after all (a function returning a structure).
  size_t type_body(size_t i, size_t kw, size_t j, size_t e, bool is_typedef) {
    const bool is_enum = t_.is(kw, "enum");
    const char* kind = is_enum ? "enum" : t_.is(kw, "class") ? "class" : "struct";
    size_t m = kw + 1;
    if (is_enum && (t_.is(m, "class") || t_.is(m, "struct"))) ++m;
    std::string name;
    uint32_t name_line = t_[kw].line;
    while (m < j) {
      const Token& x = t_[m];
      if (x.ident() && is_attribute_call(x.text) && t_.is(m + 1, "(")) {
        m = t_.after(m + 1);
        continue;
      }
      if (x.is("[")) {
        m = t_.after(m);
        continue;
      }
      if (x.ident()) {
        if (x.is("final") || x.is("sealed")) {
          ++m;
          continue;
        }
        name = std::string(x.text);
        name_line = x.line;
        size_t n = m + 1;
        while (t_.is(n, "::") && t_.ident(n + 1)) {
          name += "::";
          name += t_[n + 1].text;
          name_line = t_[n + 1].line;
          n += 2;
        }
        if (t_.is(n, "<")) n = skip_angle(n, j);
        m = n;
        continue;
      }
      if (x.is(":")) break;
      return npos;
    }
    const size_t close = t_.match[j];
    if (!name.empty()) {
      // A name given by a macro ("struct EXPORT Foo") is the last word.
      add_symbol(out_, name, kind, name_line, t_[close].line);
    }
    if (!is_enum) {
      size_t cut = name.rfind("::");
      scope(j + 1, close, true, cut == std::string::npos ? sv(name) : sv(name).substr(cut + 2));
    }
    // Declarators after the body, up to the ';'.
    size_t semi = close + 1;
    while (semi < e && !t_.is(semi, ";") && !t_.is(semi, "}")) semi = t_.after(semi);
    if (is_typedef) typedef_names(close + 1, std::min(semi, e), name.empty() ? i : npos);
    return semi + 1;
  }

  // Reports the names declared by a typedef's declarators in [a, b). With
  // `span_from`, the first name spans from that token (a typedef of an
  // unnamed structure stands for the whole structure).
  void typedef_names(size_t a, size_t b, size_t span_from) {
    size_t start = a;
    bool first = true;
    for (size_t q = a; q <= b; q = q < b ? t_.after(q) : b + 1) {
      if (q < b && !t_.is(q, ",")) continue;
      size_t name = declarator_name(start, std::min(q, b));
      if (name != npos) {
        uint32_t from = first && span_from != npos ? t_[span_from].line : t_[name].line;
        add_symbol(out_, std::string(t_[name].text), "type", from, t_[name].line);
      }
      first = false;
      start = q + 1;
    }
  }

  // The token naming the declarator in [a, b): the name inside "(*name)" of a
  // pointer to a function, else the last word before an array or bit-field
  // suffix or an initializer.
  size_t declarator_name(size_t a, size_t b) const {
    for (size_t q = a; q < b; q = t_.after(q)) {
      if (!t_.is(q, "(")) continue;
      if (q > a && t_.ident(q - 1) && is_attribute_call(t_[q - 1].text)) continue;
      size_t close = t_.match[q];
      size_t r = q + 1;
      while (r < close && t_.ident(r) &&
             (is_macro_name(t_[r].text) || t_[r].text.starts_with("__")))
        ++r;
      bool pointer =
          t_.is(r, "*") || t_.is(r, "^") || t_.is(r, "&") || (t_.ident(r) && t_.is(r + 1, "::"));
      if (!pointer) break;
      size_t last = npos;
      for (size_t s = r; s < close; s = t_.after(s)) {
        if (t_.is(s, "(") || t_.is(s, "[")) break;
        if (t_.ident(s) && !is_keyword(t_[s].text)) last = s;
      }
      if (last != npos) return last;
      break;
    }
    size_t last = npos, before = npos;
    for (size_t q = a; q < b;) {
      const Token& x = t_[q];
      if (x.is("[") || x.is("=") || x.is(":")) break;
      if (x.is("(")) {
        if (q > a && t_.ident(q - 1) && is_attribute_call(t_[q - 1].text)) {
          q = t_.after(q);
          continue;
        }
        break;
      }
      if (x.ident() && !is_attribute_call(x.text)) {
        before = last;
        last = q;
      }
      ++q;
    }
    // A trailing attribute macro ("foo_t G_GNUC_DEPRECATED") is not the name.
    if (last != npos && before != npos && before + 1 == last && is_macro_name(t_[last].text) &&
        t_[last].text.find('_') != sv::npos && !is_keyword(t_[before].text)) {
      last = before;
    }
    if (last == npos || is_keyword(t_[last].text)) return npos;
    return last;
  }

  // True when the tokens in [a, j) may stand between a parameter list and a
  // function body.
  bool trailing_ok(size_t a, size_t j) const {
    for (size_t q = a; q < j;) {
      const Token& x = t_[q];
      if (x.is(":") || x.is("->") || x.is("requires") || x.is("try")) return true;
      if (x.is("[")) {
        q = t_.after(q);
        continue;
      }
      if (x.is("const") || x.is("volatile") || x.is("&") || x.is("&&") || x.is("override") ||
          x.is("final") || x.is("mutable") || x.is("constexpr") ||
          (x.ident() && (is_attribute_call(x.text) || is_macro_name(x.text)))) {
        ++q;
        if (t_.is(q, "(")) q = t_.after(q);
        continue;
      }
      return false;
    }
    return true;
  }

  // The qualified name that ends at token n ("A::B::c", "~Foo"), and the
  // index of its first token.
  std::pair<std::string, size_t> qualified_back(size_t n, size_t floor) const {
    std::string name(t_[n].text);
    size_t first = n;
    if (first > floor && t_.is(first - 1, "~")) {
      name = "~" + name;
      --first;
    }
    while (first >= floor + 2 && t_.is(first - 1, "::")) {
      size_t p = first - 2;
      if (t_.is(p, ">")) {
        // Template arguments of the qualifier: back to their '<'.
        int depth = 0;
        size_t q = p;
        for (; q > floor; --q) {
          if (t_.is(q, ">")) ++depth;
          if (t_.is(q, "<") && --depth == 0) break;
        }
        if (q <= floor || !t_.ident(q - 1)) break;
        p = q - 1;
      }
      if (!t_.ident(p)) break;
      name = std::string(t_[p].text) + "::" + name;
      first = p;
    }
    return {name, first};
  }

  // The tokens in [a, b) as text, words separated by a space and commas
  // followed by one.
  std::string argument_text(size_t a, size_t b) const {
    std::string out;
    for (size_t q = a; q < b; ++q) {
      if (q > a && (t_[q].ident() || t_[q].kind == TokKind::Number) &&
          (t_[q - 1].ident() || t_[q - 1].kind == TokKind::Number || t_.is(q - 1, ","))) {
        out += ' ';
      }
      out += t_[q].text;
    }
    return out;
  }

  // A function definition's head in [k, j) (the body opens at j).
  std::optional<Head> function_head(size_t k, size_t j, bool in_class, sv cls) const {
    size_t floor = k;  // where the current declaration begins (after stray macro calls)
    for (size_t p = k; p < j;) {
      const Token& x = t_[p];
      if (x.is("operator")) {
        size_t paren = operator_param_paren(p, j);
        if (paren >= j || !t_.is(paren, "(")) return std::nullopt;
        std::string name = "operator";
        for (size_t q = p + 1; q < paren; ++q) {
          if (t_[q].ident() && t_[q - 1].ident()) name += ' ';
          name += t_[q].text;
        }
        if (!trailing_ok(t_.after(paren), j)) return std::nullopt;
        auto [qual, first] = qualified_back(p, floor);
        if (first != p)
          qual = qual.substr(0, qual.size() - 8) + name;  // "A::operator" + rest
        else
          qual = name;
        return Head{qual, x.line};
      }
      if (x.is("(")) {
        size_t name_at = p - 1;
        if (p > floor + 1 && t_.is(p - 1, ">")) {
          // An explicit specialisation: "Create<Table>(" is named Create.
          int depth = 0;
          size_t q = p - 1;
          for (; q > floor; --q) {
            if (t_.is(q, ">")) ++depth;
            if (t_.is(q, "<") && --depth == 0) break;
          }
          name_at = q > floor && t_.ident(q - 1) ? q - 1 : p;
        }
        if (p == floor || name_at == p || !t_.ident(name_at)) {
          p = t_.after(p);
          continue;
        }
        sv word = t_[name_at].text;
        if (is_attribute_call(word)) {
          p = t_.after(p);
          continue;
        }
        if (is_control_word(word)) return std::nullopt;
        size_t close = t_.match[p];
        if (!trailing_ok(close + 1, j)) {
          // A macro call standing before the declaration.
          p = close + 1;
          floor = p;
          continue;
        }
        auto [name, first] = qualified_back(name_at, floor);
        sv last = word;
        if (is_keyword(last)) return std::nullopt;
        bool has_type = first > floor;
        bool qualified = name.find("::") != std::string::npos;
        bool destructor = name.find('~') != std::string::npos;
        bool ok = in_class ? (has_type || last == cls || destructor)
                           : (has_type || qualified || destructor);
        if (!ok && !in_class && is_macro_name(last) && close + 1 == j) {
          // A function defined through a macro, as test frameworks do:
          // TEST(Suite, Name) { ... } is named with its arguments.
          return Head{std::string(last) + "(" + argument_text(p + 1, close) + ")",
                      t_[name_at].line};
        }
        if (!ok) return std::nullopt;
        return Head{name, t_[name_at].line};
      }
      if (x.is("<") && p > floor && t_.ident(p - 1)) {
        p = skip_angle(p, j);
        continue;
      }
      if (x.is(".") || x.is("->") || x.is("=") || x.is(",")) return std::nullopt;
      p = t_.after(p);
    }
    return std::nullopt;
  }

  const TokenList& t_;
  bool cpp_;
  std::vector<SourceSymbol>& out_;
  int depth_ = 0;
};

}  // namespace

bool is_macro_name(std::string_view word) {
  int letters = 0;
  for (char c : word) {
    if (c >= 'A' && c <= 'Z') {
      ++letters;
    } else if (!(c == '_' || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return letters >= 2;
}

void read_c_family(const TokenList& t, bool cpp, std::vector<SourceSymbol>& out) {
  CReader(t, cpp, out).run();
}

}  // namespace qv::symbols
