// TypeScript and JavaScript: functions (generators and functions nested in
// functions included), functions bound to a variable (arrow functions and
// function expressions), classes with their methods, accessors and arrow
// properties, interfaces with their method signatures, type aliases,
// enumerations and top-level constants. What a method's body defines is
// local to it and not listed, save classes. Statements may end at a line break
// as the language allows, so code written without semicolons reads the same.
#include <algorithm>
#include <initializer_list>

#include "services/symbols/readers.h"

namespace qv::symbols {
namespace {

using sv = std::string_view;
constexpr size_t kNoPos = static_cast<size_t>(-1);

bool one_of(const Token& t, std::initializer_list<sv> words) {
  if (t.kind == TokKind::String) return false;
  return std::find(words.begin(), words.end(), t.text) != words.end();
}

// A token after which the line goes on (an operator waiting for its operand).
bool continues_after(const Token& t) {
  if (t.kind == TokKind::Ident) {
    return one_of(t, {"extends", "keyof", "typeof", "in", "instanceof", "new", "as", "satisfies",
                      "await", "yield", "implements", "is", "infer", "readonly", "unique"});
  }
  return one_of(t, {"=",  "=>", ",",  "(",  "[",  "{", ".",  "?.", "?",  ":",  "|",  "&",
                    "+",  "-",  "*",  "/",  "%",  "<", "&&", "||", "??", "==", "!=", "<=",
                    ">=", "+=", "-=", "*=", "/=", "!", "~",  "**", "|=", "&=", "^",  "@"});
}

// A token that, first on its line, carries on the line before.
bool continues_before(const Token& t) {
  if (t.kind == TokKind::Ident) {
    return one_of(t, {"extends", "as", "satisfies", "instanceof", "in", "implements", "else",
                      "catch", "finally"});
  }
  return one_of(t, {".", "?.", "?", ":", "=>", "|", "&", "&&", "||", "??", "=",  "+",
                    "*", "/",  "%", ",", ")",  "]", ">", "==", "!=", "<=", ">=", "**"});
}

// A '{' after this token opens an object type, not a body.
bool type_before_brace(const Token& t) {
  if (t.kind == TokKind::Ident) {
    return one_of(t, {"extends", "keyof", "typeof", "as", "is", "satisfies", "readonly", "infer",
                      "implements", "return"});
  }
  return one_of(t, {":", "|", "&", "<", ",", "=>", "(", "[", "?", "=", "??"});
}

// Method: the body of a class member, or anything nested in one.
enum class Scope { Top, Body, Method, Class, Interface };

struct StmtEnd {
  size_t next;  // index after the statement
  size_t last;  // its last token
};

class TsReader {
 public:
  TsReader(const TokenList& t, std::vector<SourceSymbol>& out) : t_(t), out_(out) {}

  void run() { block(0, t_.size(), Scope::Top); }

 private:
  uint32_t line(size_t k) const { return t_[std::min(k, t_.size() - 1)].end_line; }

  // With `comma_ends` (members of an interface), a ',' outside type
  // arguments ends the statement too.
  StmtEnd stmt_end(size_t k, size_t e, bool comma_ends = false) const {
    size_t last = k;
    int angle = 0;
    for (size_t q = k; q < e;) {
      if (comma_ends && t_.is(q, "<")) ++angle;
      if (comma_ends && t_.is(q, ">") && angle > 0) --angle;
      if (t_.is(q, ";") || (comma_ends && angle == 0 && t_.is(q, ","))) return {q + 1, q};
      if (t_.is(q, "}") || t_.is(q, ")") || t_.is(q, "]")) return {q, last};
      size_t next = t_.after(q);
      last = t_.opens(q) ? t_.match[q] : q;
      if (next >= e) return {e, std::min(last, e - 1)};
      if (t_[next].bol && !continues_after(t_[last]) && !continues_before(t_[next])) {
        return {next, last};
      }
      q = next;
    }
    return {e, last};
  }

  // The end of a statement whose value ended just before k: k itself when a
  // new statement starts there.
  size_t rest_of_statement(size_t k, size_t e) const {
    if (k >= e) return e;
    if (t_.is(k, ";") || t_.is(k, ",")) return k + 1;
    if (t_[k].bol && !continues_before(t_[k]) && !continues_after(t_[k - 1])) return k;
    return stmt_end(k, e).next;
  }

  // From k, after a function's name: the '{' of its body, or kNoPos when the
  // declaration ends without one (an overload or an ambient declaration);
  // `last` is then its last token.
  size_t find_body(size_t k, size_t e, size_t& last) const {
    last = k;
    for (size_t q = k; q < e;) {
      if (t_.is(q, ";")) {
        last = q;
        return kNoPos;
      }
      if (t_.is(q, "}") || t_.is(q, ")") || t_.is(q, "]")) return kNoPos;
      if (t_.is(q, "{")) {
        if (q > k && type_before_brace(t_[q - 1])) {
          last = t_.match[q];
          q = t_.after(q);
          continue;
        }
        return q;
      }
      size_t next = t_.after(q);
      last = t_.opens(q) ? t_.match[q] : q;
      if (next >= e) return kNoPos;
      if (t_[next].bol && !continues_after(t_[last]) && !continues_before(t_[next]) &&
          !t_.is(next, "{")) {
        return kNoPos;
      }
      q = next;
    }
    return kNoPos;
  }

  // A function-like member or declaration whose name is at `name`, listed
  // unless it is local to a method; its signature starts at k, and its body
  // is read in the scope `inner`. Answers the index after it.
  size_t function_at(size_t name, size_t k, size_t e, bool listed, Scope inner) {
    size_t last;
    size_t body = find_body(k, e, last);
    if (body == kNoPos) {
      if (listed) add_symbol(out_, name_text(name), "function", t_[name].line, line(last));
      return last + 1;
    }
    size_t close = t_.match[body];
    if (listed) add_symbol(out_, name_text(name), "function", t_[name].line, line(close));
    block(body + 1, close, inner);
    return close + 1;
  }

  // The end of a type annotation that starts at n (after its ':'): the '='
  // of an initializer, or the token that ends the declaration. A type goes
  // on over line breaks while a '<' is open or an operator joins the lines.
  size_t skip_type(size_t n, size_t e) const {
    int angle = 0;
    size_t prev = n > 0 ? n - 1 : n;
    while (n < e) {
      if (angle == 0 && (t_.is(n, "=") || t_.is(n, ";") || t_.is(n, ","))) break;
      if (t_.is(n, "}") || t_.is(n, ")") || t_.is(n, "]")) break;
      if (angle == 0 && t_[n].bol && !continues_after(t_[prev]) && !continues_before(t_[n])) break;
      if (t_.is(n, "<")) ++angle;
      if (t_.is(n, ">") && angle > 0) --angle;
      prev = t_.opens(n) ? t_.match[n] : n;
      n = t_.after(n);
    }
    return n;
  }

  std::string name_text(size_t n) const {
    sv text = t_[n].text;
    if (t_[n].kind == TokKind::String && text.size() >= 2) text = text.substr(1, text.size() - 2);
    std::string name(n > 0 && t_.is(n - 1, "#") && !t_[n].bol ? "#" : "");
    name += text;
    return name;
  }

  size_t skip_decorators(size_t k, size_t e) const {
    while (k < e && t_.is(k, "@")) {
      ++k;
      while (t_.ident(k) && t_.is(k + 1, ".")) k += 2;
      if (t_.ident(k)) ++k;
      if (t_.is(k, "(")) k = t_.after(k);
    }
    return k;
  }

  // The '{' that opens a class, interface or enumeration body after its
  // head from k, or kNoPos.
  size_t body_brace(size_t k, size_t e) const {
    for (size_t q = k; q < e; q = t_.after(q)) {
      if (t_.is(q, ";") || t_.is(q, "}")) return kNoPos;
      if (t_.is(q, "{") && !(q > k && type_before_brace(t_[q - 1]) && !t_.is(q - 1, "implements")))
        return q;
    }
    return kNoPos;
  }

  void block(size_t b, size_t e, Scope scope) {
    NestingGuard guard(depth_);
    if (guard.too_deep()) return;
    size_t i = b;
    while (i < e) {
      if (t_.is(i, ";") || t_.is(i, "}") || t_.is(i, ")") || t_.is(i, "]") || t_.is(i, ",")) {
        ++i;
        continue;
      }
      size_t next;
      switch (scope) {
        case Scope::Class:
          next = member(i, e);
          break;
        case Scope::Interface:
          next = interface_member(i, e);
          break;
        default:
          next = statement(i, e, scope);
      }
      i = std::max(next, i + 1);
    }
  }

  size_t statement(size_t i, size_t e, Scope scope) {
    size_t k = skip_decorators(i, e);
    while (t_.is(k, "export") || t_.is(k, "default") || t_.is(k, "declare") ||
           (t_.is(k, "abstract") && t_.is(k + 1, "class"))) {
      ++k;
    }
    if (t_.is(k, "async") && t_.is(k + 1, "function")) ++k;
    if (k >= e) return e;
    if (t_.is(k, "function")) {
      size_t n = k + 1;
      if (t_.is(n, "*")) ++n;
      if (!t_.ident(n)) return stmt_end(k, e).next;
      const bool local = scope == Scope::Method;
      return function_at(n, n + 1, e, !local, local ? Scope::Method : Scope::Body);
    }
    if ((t_.is(k, "class") || t_.is(k, "interface") || t_.is(k, "enum") ||
         (t_.is(k, "const") && t_.is(k + 1, "enum")))) {
      size_t n = t_.is(k, "const") ? k + 2 : k + 1;
      const char* kind = t_.is(k, "class") ? "class" : t_.is(k, "interface") ? "interface" : "enum";
      size_t brace = body_brace(n, e);
      if (brace == kNoPos) return stmt_end(k, e).next;
      size_t close = t_.match[brace];
      if (t_.ident(n) && !t_.is(n, "extends") && !t_.is(n, "implements")) {
        add_symbol(out_, std::string(t_[n].text), kind, t_[n].line, line(close));
      }
      if (kind != std::string_view("enum")) {
        block(brace + 1, close,
              kind == std::string_view("class") ? Scope::Class : Scope::Interface);
      }
      return close + 1;
    }
    if (t_.is(k, "type") && t_.ident(k + 1) && (t_.is(k + 2, "=") || t_.is(k + 2, "<"))) {
      StmtEnd end = stmt_end(k, e);
      add_symbol(out_, std::string(t_[k + 1].text), "type", t_[k + 1].line, line(end.last));
      return end.next;
    }
    if ((t_.is(k, "namespace") || t_.is(k, "module") || t_.is(k, "global")) &&
        (t_.ident(k + 1) || t_.is(k + 1, "{") ||
         (k + 1 < e && t_[k + 1].kind == TokKind::String))) {
      size_t q = t_.is(k, "global") ? k + 1 : k + 2;
      while (t_.is(q, ".") && t_.ident(q + 1)) q += 2;
      if (t_.is(q, "{")) {
        block(q + 1, t_.match[q], scope);
        return t_.match[q] + 1;
      }
    }
    if ((t_.is(k, "const") || t_.is(k, "let") || t_.is(k, "var")) && t_.ident(k + 1)) {
      return variable(k, e, scope);
    }
    if (t_.is(k, "{")) return t_.after(k);
    StmtEnd end = stmt_end(k, e);
    nested_bodies(k, end.next, scope);
    return end.next;
  }

  // Functions written inside an expression (callbacks passed to a call,
  // methods of an object literal): their bodies are read for definitions,
  // as local to a method when the expression is in one.
  void nested_bodies(size_t b, size_t e, Scope scope) {
    const Scope inner =
        scope == Scope::Method || scope == Scope::Class ? Scope::Method : Scope::Body;
    for (size_t q = b; q < e; ++q) {
      size_t body = kNoPos;
      if (t_.is(q, "=>") && t_.is(q + 1, "{")) {
        body = q + 1;
      } else if (t_.is(q, "function") || (t_.is(q, ")") && t_.is(q + 1, "{"))) {
        size_t last;
        body = find_body(q + 1, e, last);
      }
      if (body != kNoPos && body < e) {
        block(body + 1, t_.match[body], inner);
        q = t_.match[body];
      }
    }
  }

  // After '=' at q: when a function is bound there, the index after it
  // (and its last token in `last`); kNoPos otherwise.
  size_t function_value(size_t q, size_t e, size_t& last) const {
    if (t_.is(q, "async")) ++q;
    if (t_.is(q, "function")) {
      size_t n = q + 1;
      if (t_.is(n, "*")) ++n;
      if (t_.ident(n)) ++n;
      size_t body = find_body(n, e, last);
      if (body == kNoPos) return kNoPos;
      last = t_.match[body];
      return last + 1;
    }
    bool arrow = false;
    if (t_.ident(q) && t_.is(q + 1, "=>")) {
      arrow = true;
    } else if (t_.is(q, "(") || t_.is(q, "<")) {
      // Parameters, maybe a return type, then "=>".
      for (size_t p = q; p < e; p = t_.after(p)) {
        if (t_.is(p, "=>")) {
          arrow = true;
          break;
        }
        if (t_.is(p, ";") || t_.is(p, "}") || (p > q && t_[p].bol)) break;
        if (t_.is(p, "{") && p > q && !type_before_brace(t_[p - 1])) break;
      }
    }
    if (!arrow) return kNoPos;
    size_t p = q;
    while (p < e && !t_.is(p, "=>")) p = t_.after(p);
    if (t_.is(p + 1, "{")) {
      last = t_.match[p + 1];
      return last + 1;
    }
    StmtEnd end = stmt_end(p + 1, e);
    last = end.last;
    return end.next;
  }

  size_t variable(size_t k, size_t e, Scope scope) {
    size_t n = k + 1;
    size_t q = n + 1;
    if (t_.is(q, "!")) ++q;
    // The declared type, up to the initializer.
    if (t_.is(q, ":")) q = skip_type(q + 1, e);
    if (t_.is(q, "=")) {
      size_t last;
      size_t after = function_value(q + 1, e, last);
      if (after != kNoPos) {
        // A function bound in a method's body is one of its locals.
        if (scope != Scope::Method) {
          add_symbol(out_, std::string(t_[n].text), "function", t_[n].line, line(last));
        }
        size_t next = rest_of_statement(after, e);
        nested_bodies(q + 1, next, scope);
        return next;
      }
    }
    StmtEnd end = stmt_end(k, e);
    nested_bodies(k, end.next, scope);
    if (t_.is(k, "const") && scope == Scope::Top) {
      add_symbol(out_, std::string(t_[n].text), "const", t_[n].line, line(end.last));
    }
    return end.next;
  }

  bool member_modifier(size_t k) const {
    if (!one_of(t_[k], {"public", "private", "protected", "static", "readonly", "abstract",
                        "override", "declare", "async", "accessor"})) {
      return false;
    }
    size_t n = k + 1;
    if (n >= t_.size() || t_[n].bol) return false;
    return t_[n].kind != TokKind::Punct || t_.is(n, "[") || t_.is(n, "#") || t_.is(n, "*");
  }

  size_t member(size_t i, size_t e) {
    size_t k = skip_decorators(i, e);
    while (k < e && member_modifier(k)) ++k;
    if (k >= e) return e;
    if (t_.is(k, "static") && t_.is(k + 1, "{")) return t_.after(k + 1);
    if ((t_.is(k, "get") || t_.is(k, "set")) && k + 1 < e && !t_[k + 1].bol &&
        (t_.ident(k + 1) || t_[k + 1].kind == TokKind::String || t_.is(k + 1, "#") ||
         t_.is(k + 1, "["))) {
      ++k;
    }
    if (t_.is(k, "*")) ++k;
    size_t name = kNoPos;
    size_t n = k + 1;
    if (t_.is(k, "#") && t_.ident(k + 1)) {
      name = k + 1;
      n = k + 2;
    } else if (t_.ident(k) || t_[k].kind == TokKind::String) {
      name = k;
    } else if (t_.is(k, "[")) {
      n = t_.after(k);
    } else {
      return stmt_end(k, e).next;
    }
    if (t_.is(n, "?") || t_.is(n, "!")) ++n;
    if (t_.is(n, "(") || t_.is(n, "<")) {
      if (name == kNoPos) {
        size_t last;
        size_t body = find_body(n, e, last);
        return body == kNoPos ? last + 1 : t_.match[body] + 1;
      }
      return function_at(name, n, e, true, Scope::Method);
    }
    if (t_.is(n, ":")) n = skip_type(n + 1, e);
    if (t_.is(n, "=") && name != kNoPos) {
      size_t last;
      size_t after = function_value(n + 1, e, last);
      if (after != kNoPos) {
        add_symbol(out_, name_text(name), "function", t_[name].line, line(last));
        nested_bodies(n + 1, after, Scope::Class);
        return rest_of_statement(after, e);
      }
    }
    return stmt_end(k, e).next;
  }

  size_t interface_member(size_t i, size_t e) {
    size_t k = i;
    if (t_.is(k, "readonly") && k + 1 < e && !t_[k + 1].bol && t_[k + 1].kind != TokKind::Punct)
      ++k;
    size_t n = k + 1;
    if ((t_.ident(k) || t_[k].kind == TokKind::String) && !t_.is(k, "new")) {
      if (t_.is(n, "?")) ++n;
      if (t_.is(n, "(") || t_.is(n, "<")) {
        StmtEnd end = stmt_end(n, e, true);
        add_symbol(out_, name_text(k), "function", t_[k].line, line(end.last));
        return end.next;
      }
    }
    return stmt_end(k, e, true).next;
  }

  const TokenList& t_;
  std::vector<SourceSymbol>& out_;
  int depth_ = 0;
};

}  // namespace

void read_typescript(const TokenList& t, std::vector<SourceSymbol>& out) {
  TsReader(t, out).run();
}

}  // namespace qv::symbols
