#include "services/symbols/tokens.h"

#include <algorithm>
#include <array>
#include <string>

namespace qv::symbols {
namespace {

using sv = std::string_view;

bool ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool ident_char(unsigned char c) {
  return ident_start(c) || (c >= '0' && c <= '9');
}
bool digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Punctuation read as one token; everything else is a single character.
constexpr std::array<sv, 24> kMultiPunct{
    "<<=", "...", "::", "->", "=>", "==", "!=", "<=", ">=", "&&", "||", "+=",
    "-=",  "*=",  "/=", "%=", "|=", "&=", "^=", "++", "--", "?.", "??", "**"};

bool is_multi_punct_start(char c) {
  switch (c) {
    case '<':
    case '.':
    case ':':
    case '-':
    case '=':
    case '!':
    case '>':
    case '&':
    case '|':
    case '+':
    case '*':
    case '/':
    case '%':
    case '^':
    case '?':
      return true;
    default:
      return false;
  }
}

// Words after which a '/' in JavaScript starts a regular expression.
bool regex_may_follow_word(sv w) {
  static constexpr std::array<sv, 14> kWords{"return", "typeof", "instanceof", "in",    "of",
                                             "new",    "delete", "void",       "throw", "case",
                                             "do",     "else",   "yield",      "await"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

class Lexer {
 public:
  Lexer(sv src, Lang lang, TokenList& out) : s_(src), lang_(lang), out_(out) {
    out_.toks.clear();
    out_.match.clear();
  }

  void run() {
    // Roughly one token per four bytes of code: one allocation for most texts.
    out_.toks.reserve(s_.size() / 4 + 16);
    while (i_ < s_.size()) step();
    if (lang_ == Lang::Python && !out_.toks.empty()) out_.toks.back().logical_end = true;
    match_brackets();
  }

 private:
  bool c_family() const { return lang_ == Lang::C || lang_ == Lang::Cpp; }
  char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  void newline() {
    ++line_;
    line_start_ = i_ + 1;
    bol_ = true;
  }

  // Skips to the end of the line (the '\n' itself is left for the caller).
  void skip_to_eol() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }

  // Skips a block comment that starts at i_ ("/*"); Rust's nest.
  void skip_block_comment() {
    int depth = 0;
    while (i_ < s_.size()) {
      if (s_[i_] == '/' && at(i_ + 1) == '*') {
        ++depth;
        i_ += 2;
        if (lang_ != Lang::Rust) depth = 1;
        continue;
      }
      if (s_[i_] == '*' && at(i_ + 1) == '/') {
        i_ += 2;
        if (--depth <= 0) return;
        continue;
      }
      if (s_[i_] == '\n') newline();
      ++i_;
    }
  }

  uint32_t indent_width(size_t upto) const {
    uint32_t w = 0;
    for (size_t k = line_start_; k < upto && k < s_.size(); ++k) {
      if (s_[k] == '\t') {
        w = (w / 8 + 1) * 8;
      } else {
        ++w;
      }
    }
    return w;
  }

  void emit(TokKind kind, size_t start, uint32_t start_line, uint32_t start_indent, bool bol) {
    if (skipping_ > 0) return;
    // An unterminated literal may have taken the text's last line break.
    uint32_t end_line = i_ > start && s_[i_ - 1] == '\n' ? line_ - 1 : line_;
    Token t{kind, bol, false, start_line, end_line, start_indent, s_.substr(start, i_ - start)};
    if (kind == TokKind::Punct) {
      if (t.text == "{") ++braces_;
      if (t.text == "}") --braces_;
    }
    out_.toks.push_back(t);
  }

  // At a backslash: passes it and the character it escapes.
  void skip_escape() {
    ++i_;
    if (at(i_) == '\n') newline();
    ++i_;
  }

  // A quoted literal from i_ (at the opening quote) to its closing quote;
  // `multiline` strings may run over lines, others end at the line's end.
  void skip_quoted(char quote, bool multiline, bool escapes = true) {
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (escapes && c == '\\') {
        skip_escape();
        continue;
      }
      if (c == quote) {
        ++i_;
        return;
      }
      if (c == '\n') {
        if (!multiline) return;
        newline();
      }
      ++i_;
    }
  }

  // From i_ at the first of three quotes to the end of the closing three.
  void skip_triple(char quote, bool escapes) {
    i_ += 3;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (escapes && c == '\\') {
        skip_escape();
        continue;
      }
      if (c == quote && at(i_ + 1) == quote && at(i_ + 2) == quote) {
        i_ += 3;
        return;
      }
      if (c == '\n') newline();
      ++i_;
    }
  }

  // A JavaScript template literal from its opening back-quote, with the
  // expressions inside "${...}" read as code (strings and nested templates
  // included) so that their braces do not end it early.
  void skip_template() {
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\\') {
        skip_escape();
        continue;
      }
      if (c == '`') {
        ++i_;
        return;
      }
      if (c == '$' && at(i_ + 1) == '{') {
        i_ += 2;
        skip_template_expression();
        continue;
      }
      if (c == '\n') newline();
      ++i_;
    }
  }

  void skip_template_expression() {
    int depth = 1;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) {
          ++i_;
          return;
        }
      } else if (c == '`') {
        skip_template();
        continue;
      } else if (c == '"' || c == '\'') {
        skip_quoted(c, false);
        continue;
      } else if (c == '/' && at(i_ + 1) == '/') {
        skip_to_eol();
        continue;
      } else if (c == '/' && at(i_ + 1) == '*') {
        skip_block_comment();
        continue;
      } else if (c == '\n') {
        newline();
      }
      ++i_;
    }
  }

  // C++ raw string R"delim( ... )delim" from i_ at the '"'.
  void skip_cpp_raw() {
    size_t open = s_.find('(', i_ + 1);
    if (open == sv::npos || open - i_ > 17) {
      skip_quoted('"', false);
      return;
    }
    std::string close(1, ')');
    close += s_.substr(i_ + 1, open - i_ - 1);
    close += '"';
    size_t end = s_.find(close, open + 1);
    end = end == sv::npos ? s_.size() : end + close.size();
    for (size_t k = i_; k < end; ++k) {
      if (s_[k] == '\n') {
        i_ = k;
        newline();
      }
    }
    i_ = end;
  }

  // Rust raw string r#"..."# from i_ at the first '#' or '"'.
  void skip_rust_raw() {
    size_t hashes = 0;
    while (at(i_) == '#') {
      ++hashes;
      ++i_;
    }
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      if (s_[i_] == '"') {
        size_t k = 0;
        while (k < hashes && at(i_ + 1 + k) == '#') ++k;
        if (k == hashes) {
          i_ += 1 + hashes;
          return;
        }
      }
      if (s_[i_] == '\n') newline();
      ++i_;
    }
  }

  // A Rust quote: a character literal, or the start of a lifetime or label
  // (then only the quote is passed over).
  bool rust_char_literal() {
    size_t k = i_ + 1;
    if (at(k) == '\\') {
      skip_quoted('\'', false);
      return true;
    }
    // One code point, then the closing quote.
    unsigned char c = static_cast<unsigned char>(at(k));
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at(k) != '\n' && at(k + len) == '\'') {
      i_ = k + len + 1;
      return true;
    }
    return false;
  }

  bool regex_allowed() const {
    if (out_.toks.empty()) return true;
    const Token& p = out_.toks.back();
    if (p.kind == TokKind::Ident) return regex_may_follow_word(p.text);
    if (p.kind != TokKind::Punct) return false;
    return !(p.text == ")" || p.text == "]" || p.text == "}" || p.text == "++" || p.text == "--");
  }

  // A regular expression literal from i_ at its '/'; false (nothing read)
  // when the line ends first.
  bool skip_regex() {
    size_t k = i_ + 1;
    bool in_class = false;
    while (k < s_.size() && s_[k] != '\n') {
      char c = s_[k];
      if (c == '\\') {
        k += 2;
        continue;
      }
      if (c == '[') in_class = true;
      if (c == ']') in_class = false;
      if (c == '/' && !in_class) {
        ++k;
        while (k < s_.size() && ident_char(static_cast<unsigned char>(s_[k]))) ++k;
        i_ = k;
        return true;
      }
      ++k;
    }
    return false;
  }

  // A preprocessor line of C or C++ from its '#': dropped whole (with its
  // continuation lines); conditionals decide which code is read.
  void directive() {
    size_t k = i_ + 1;
    while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
    size_t w = k;
    while (k < s_.size() && ident_char(static_cast<unsigned char>(s_[k]))) ++k;
    sv word = s_.substr(w, k - w);
    i_ = k;
    size_t arg_start = i_;
    // The rest of the directive, with continuation lines and comments.
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\\' && (at(i_ + 1) == '\n' || (at(i_ + 1) == '\r' && at(i_ + 2) == '\n'))) {
        i_ += at(i_ + 1) == '\r' ? 2 : 1;
        newline();
        ++i_;
        continue;
      }
      if (s_[i_] == '/' && at(i_ + 1) == '*') {
        skip_block_comment();
        continue;
      }
      if (s_[i_] == '/' && at(i_ + 1) == '/') {
        skip_to_eol();
        break;
      }
      ++i_;
    }
    conditional(word, s_.substr(arg_start, i_ - arg_start));
  }

  struct Cond {
    bool skip_rest = false;  // a branch unbalanced the braces: the later ones are not read
    bool if0 = false;        // the first branch was "#if 0" and nothing read yet
    int mark = 0;            // brace count when the current branch began
  };

  static bool is_zero_condition(sv arg) {
    std::string compact;
    for (char c : arg) {
      if (c != ' ' && c != '\t' && c != '(' && c != ')' && c != '\r') compact.push_back(c);
    }
    return compact == "0" || compact == "false";
  }

  void conditional(sv word, sv arg) {
    if (word == "if" || word == "ifdef" || word == "ifndef") {
      Cond c;
      c.mark = braces_;
      if (word == "if" && is_zero_condition(arg)) {
        c.if0 = true;
        ++skipping_;
      }
      conds_.push_back(c);
      return;
    }
    if (conds_.empty()) return;
    Cond& c = conds_.back();
    if (word == "elif" || word == "else") {
      if (c.if0) {
        // The branch after "#if 0" is the one read.
        c.if0 = false;
        --skipping_;
        c.mark = braces_;
      } else if (!c.skip_rest) {
        // Later branches are read only while the braces stay balanced: a
        // branch that opens a body another branch opens too ends the reading.
        if (braces_ != c.mark) {
          c.skip_rest = true;
          ++skipping_;
        }
        c.mark = braces_;
      }
    } else if (word == "endif") {
      if (c.if0 || c.skip_rest) --skipping_;
      conds_.pop_back();
    }
  }

  void step() {
    const size_t start = i_;
    const char c = s_[i_];
    if (c == '\n') {
      if (lang_ == Lang::Python && depth_ == 0 && !out_.toks.empty()) {
        out_.toks.back().logical_end = true;
      }
      newline();
      ++i_;
      return;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i_;
      return;
    }
    if (c == '\\' && (at(i_ + 1) == '\n' || (at(i_ + 1) == '\r' && at(i_ + 2) == '\n'))) {
      // A continued line: no logical end here.
      i_ += at(i_ + 1) == '\r' ? 2 : 1;
      newline();
      ++i_;
      return;
    }
    if (lang_ == Lang::Python) {
      if (c == '#') {
        skip_to_eol();
        return;
      }
    } else if (c == '/' && at(i_ + 1) == '/') {
      skip_to_eol();
      return;
    } else if (c == '/' && at(i_ + 1) == '*') {
      skip_block_comment();
      return;
    }
    if (c_family() && c == '#' && bol_) {
      directive();
      return;
    }

    const uint32_t line = line_;
    const bool bol = bol_;
    if (bol) line_indent_ = indent_width(i_);
    const uint32_t indent = line_indent_;
    bol_ = false;

    if (ident_start(static_cast<unsigned char>(c))) {
      while (i_ < s_.size() && ident_char(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (string_prefix(s_.substr(start, i_ - start))) {
        emit(TokKind::String, start, line, indent, bol);
        return;
      }
      emit(TokKind::Ident, start, line, indent, bol);
      return;
    }
    if (digit(static_cast<unsigned char>(c)) ||
        (c == '.' && digit(static_cast<unsigned char>(at(i_ + 1))))) {
      ++i_;
      while (i_ < s_.size()) {
        char d = s_[i_];
        if (ident_char(static_cast<unsigned char>(d)) || d == '.') {
          ++i_;
        } else if ((d == '+' || d == '-') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E' ||
                                              s_[i_ - 1] == 'p' || s_[i_ - 1] == 'P')) {
          ++i_;
        } else if (d == '\'' && lang_ == Lang::Cpp &&
                   ident_char(static_cast<unsigned char>(at(i_ + 1)))) {
          ++i_;  // a digit separator
        } else {
          break;
        }
      }
      emit(TokKind::Number, start, line, indent, bol);
      return;
    }
    if (lang_ == Lang::Rust && c == '\'') {
      if (rust_char_literal()) {
        emit(TokKind::String, start, line, indent, bol);
      } else {
        ++i_;  // a lifetime or label: its name follows as a word
      }
      return;
    }
    if (literal(c)) {
      emit(TokKind::String, start, line, indent, bol);
      return;
    }
    // Punctuation.
    size_t len = 1;
    if (is_multi_punct_start(c)) {
      for (sv p : kMultiPunct) {
        if (p[0] == c && s_.compare(i_, p.size(), p) == 0) {
          len = p.size();
          break;
        }
      }
    }
    if (lang_ == Lang::Python) {
      if (c == '(' || c == '[' || c == '{') ++depth_;
      if ((c == ')' || c == ']' || c == '}') && depth_ > 0) --depth_;
    }
    i_ += len;
    emit(TokKind::Punct, start, line, indent, bol);
  }

  // A literal starting at i_ with the character c; true when one was read.
  bool literal(char c) {
    switch (lang_) {
      case Lang::Python:
        if (c == '"' || c == '\'') {
          python_string();
          return true;
        }
        return false;
      case Lang::TypeScript:
        if (c == '"' || c == '\'') {
          skip_quoted(c, false);
          return true;
        }
        if (c == '`') {
          skip_template();
          return true;
        }
        if (c == '/' && regex_allowed()) return skip_regex();
        return false;
      case Lang::Go:
        if (c == '`') {
          skip_quoted('`', true, false);
          return true;
        }
        if (c == '"' || c == '\'') {
          skip_quoted(c, false);
          return true;
        }
        return false;
      case Lang::Rust:
        if (c == '"') {
          skip_quoted('"', true);
          return true;
        }
        return false;
      case Lang::Java:
        if (c == '"' && at(i_ + 1) == '"' && at(i_ + 2) == '"') {
          skip_triple('"', true);
          return true;
        }
        [[fallthrough]];
      default:
        if (c == '"' || c == '\'') {
          skip_quoted(c, false);
          return true;
        }
        return false;
    }
  }

  void python_string() {
    char q = s_[i_];
    if (at(i_ + 1) == q && at(i_ + 2) == q) {
      skip_triple(q, true);
    } else {
      skip_quoted(q, false);
    }
  }

  // After a word: when it is a string prefix directly followed by a quote,
  // reads the string and answers true.
  bool string_prefix(sv word) {
    char q = at(i_);
    switch (lang_) {
      case Lang::Python: {
        if (q != '"' && q != '\'') return false;
        if (word.size() > 2) return false;
        for (char ch : word) {
          char l = static_cast<char>(ch | 0x20);
          if (l != 'r' && l != 'b' && l != 'u' && l != 'f') return false;
        }
        python_string();
        return true;
      }
      case Lang::Rust:
        if (word == "r" || word == "br") {
          if (q == '"' || (q == '#' && (at(i_ + 1) == '"' || at(i_ + 1) == '#'))) {
            skip_rust_raw();
            return true;
          }
          if (q == '#' && word == "r") {
            // A raw identifier such as r#type.
            ++i_;
            while (i_ < s_.size() && ident_char(static_cast<unsigned char>(s_[i_]))) ++i_;
          }
          return false;
        }
        if (word == "b" && (q == '"' || q == '\'')) {
          skip_quoted(q, true);
          return true;
        }
        return false;
      case Lang::C:
      case Lang::Cpp:
        if (q == '"' &&
            (word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R")) {
          skip_cpp_raw();
          return true;
        }
        if ((q == '"' || q == '\'') &&
            (word == "L" || word == "u" || word == "U" || word == "u8")) {
          skip_quoted(q, false);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  void match_brackets() {
    auto& toks = out_.toks;
    out_.match.resize(toks.size());
    std::vector<uint32_t> stack;
    for (uint32_t k = 0; k < toks.size(); ++k) {
      out_.match[k] = k;
      const Token& t = toks[k];
      if (t.kind != TokKind::Punct || t.text.size() != 1) continue;
      char ch = t.text[0];
      if (ch == '(' || ch == '[' || ch == '{') {
        stack.push_back(k);
      } else if (ch == ')' || ch == ']' || ch == '}') {
        char open = ch == ')' ? '(' : ch == ']' ? '[' : '{';
        auto it = std::find_if(stack.rbegin(), stack.rend(),
                               [&](uint32_t o) { return toks[o].text[0] == open; });
        // A stray closer of another kind is passed over; one that closes an
        // outer group closes the groups left open inside it too.
        if (it == stack.rend()) continue;
        if (open != '{' && it != stack.rbegin()) continue;
        size_t keep = static_cast<size_t>(stack.rend() - it) - 1;
        for (size_t n = keep + 1; n < stack.size(); ++n) out_.match[stack[n]] = k - 1;
        out_.match[stack[keep]] = k;
        stack.resize(keep);
      }
    }
    uint32_t last = toks.empty() ? 0 : static_cast<uint32_t>(toks.size() - 1);
    for (uint32_t o : stack) out_.match[o] = last;
  }

  sv s_;
  Lang lang_;
  size_t i_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  bool bol_ = true;
  uint32_t line_indent_ = 0;  // indentation of the current line
  int depth_ = 0;             // Python bracket depth
  int braces_ = 0;            // '{' minus '}' read so far
  int skipping_ = 0;          // > 0 while inside a branch that is not read
  std::vector<Cond> conds_;
  TokenList& out_;
};

}  // namespace

void tokenize(std::string_view text, Lang lang, TokenList& out) {
  Lexer(text, lang, out).run();
}

}  // namespace qv::symbols
