#include "services/symbols/symbols.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"
#include "services/scanner/classify.h"
#include "services/scanner/source_text.h"
#include "services/symbols/readers.h"
#include "services/symbols/tokens.h"

namespace qv {
namespace {

using sv = std::string_view;

bool contains(sv t, sv pattern) {
  return t.find(pattern) != sv::npos;
}
bool contains(sv t, char c) {
  return t.find(c) != sv::npos;
}

// The text after the first occurrence of `pattern` up to its next occurrence
// (or the end of t).
std::optional<sv> segment_after(sv t, sv pattern) {
  size_t at = t.find(pattern);
  if (at == sv::npos) return std::nullopt;
  size_t from = at + pattern.size();
  size_t next = t.find(pattern, from);
  return t.substr(from, next == sv::npos ? sv::npos : next - from);
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == ':' || c == '~';
}

// The first character after `name` in `segment` (once trimmed) that is not
// white space, or 0 when there is none.
char first_after_name(sv segment, sv name) {
  sv rest = trim_unicode(trim_unicode(segment).substr(name.size()));
  return rest.empty() ? '\0' : rest.front();
}

bool assigns(sv segment, sv name) {
  char c = first_after_name(segment, name);
  return c == ':' || c == '=';
}

enum class OnMissingName { TryNext, EndRule };

// Tries the patterns in order; each one that t contains gives the name read
// after it. A stop word, or a name rejected by `accept`, passes on to the next
// pattern; a pattern without a readable name passes on too, or ends the rule.
template <size_t N, class Accept>
std::optional<sv> first_named(sv t, const std::array<sv, N>& patterns, OnMissingName missing,
                              Accept&& accept) {
  for (sv pattern : patterns) {
    auto segment = segment_after(t, pattern);
    if (!segment) continue;
    auto name = read_identifier(*segment);
    if (!name) {
      if (missing == OnMissingName::EndRule) return std::nullopt;
      continue;
    }
    if (is_symbol_stop_word(*name) || !accept(*segment, *name)) continue;
    return name;
  }
  return std::nullopt;
}

template <size_t N>
std::optional<sv> first_named(sv t, const std::array<sv, N>& patterns, OnMissingName missing) {
  return first_named(t, patterns, missing, [](sv, sv) { return true; });
}

// The name read from the rest of t after a prefix.
std::optional<sv> named_after_prefix(sv t, sv prefix) {
  if (!t.starts_with(prefix)) return std::nullopt;
  auto name = read_identifier(t.substr(prefix.size()));
  if (!name || is_symbol_stop_word(*name)) return std::nullopt;
  return name;
}

std::optional<sv> accepted(std::optional<sv> name) {
  if (!name || is_symbol_stop_word(*name)) return std::nullopt;
  return name;
}

std::optional<sv> match_go_func(sv t) {
  if (!t.starts_with("func ")) return std::nullopt;
  sv rest = trim_unicode(t.substr(5));
  if (rest.empty()) return std::nullopt;
  if (rest.front() == '(') {
    size_t close = rest.find(')');
    if (close == sv::npos) return std::nullopt;
    sv after = rest.substr(close + 1);
    return accepted(read_identifier(after.substr(0, after.find(')'))));
  }
  return accepted(read_identifier(rest));
}

std::optional<sv> match_arrow_function(sv t) {
  if (!contains(t, "=>")) return std::nullopt;
  sv before = trim_unicode(t.substr(0, t.find('=')));
  for (sv prefix : {sv("export "), sv("const "), sv("let "), sv("var ")}) {
    while (before.starts_with(prefix)) before.remove_prefix(prefix.size());
  }
  return accepted(read_identifier(before));
}

std::optional<sv> match_class_anywhere(sv t) {
  if (contains(t, "enum class ")) return std::nullopt;
  auto segment = segment_after(t, "class ");
  if (!segment) return std::nullopt;
  return accepted(read_identifier(*segment));
}

std::optional<sv> match_struct(sv t) {
  auto segment = segment_after(t, "struct ");
  if (!segment) return std::nullopt;
  sv body = trim_unicode(*segment);
  auto name = accepted(read_identifier(body));
  if (!name) return std::nullopt;
  sv rest = trim_unicode(body.substr(name->size()));
  if (!rest.empty() && rest.front() != ':' && rest.front() != ';' && rest.front() != '{') {
    return std::nullopt;
  }
  return name;
}

std::optional<sv> enum_name(sv t) {
  static constexpr std::array<sv, 2> kPatterns{"enum class ", "enum "};
  return first_named(t, kPatterns, OnMissingName::EndRule);
}

std::optional<sv> const_name(sv t) {
  auto segment = segment_after(t, "const ");
  if (!segment) return std::nullopt;
  auto name = accepted(read_identifier(*segment));
  if (!name || !assigns(*segment, *name)) return std::nullopt;
  return name;
}

bool is_ascii_white_or_unicode_space_at(sv s, size_t i, size_t& next) {
  next = i;
  char32_t c = next_code_point(s, next);
  next = std::min(next, s.size());
  return is_unicode_white_space(c);
}

std::optional<sv> cpp_function_name(sv t) {
  if (!contains(t, '(')) return std::nullopt;
  for (sv prefix : {sv("#"), sv("return "), sv("throw "), sv("delete "), sv("new ")}) {
    if (t.starts_with(prefix)) return std::nullopt;
  }
  sv head = trim_unicode(t.substr(0, t.find('(')));
  if (head.empty()) return std::nullopt;
  if (size_t angle = head.rfind('>'); angle != sv::npos) {
    head = trim_unicode(head.substr(angle + 1));
    if (head.empty()) return std::nullopt;
  }
  if (contains(head, '.') || contains(head, "->") || contains(head, '=')) return std::nullopt;

  // The last white-space-separated word, and whether there are others.
  size_t word_start = 0;
  bool several_words = false;
  for (size_t i = 0; i < head.size();) {
    size_t next;
    if (is_ascii_white_or_unicode_space_at(head, i, next)) {
      several_words = true;
      word_start = next;
    }
    i = next;
  }
  sv word = head.substr(word_start);
  while (!word.empty() && word.front() == '*') word.remove_prefix(1);
  while (!word.empty() && word.front() == '&') word.remove_prefix(1);
  size_t len = 0;
  while (len < word.size() && word[len] != '$' && is_identifier_char(word[len])) ++len;
  sv name = word.substr(0, len);
  if (name.empty() || is_symbol_stop_word(name)) return std::nullopt;
  if (contains(name, "::") || several_words || name.front() == '~') return name;
  return std::nullopt;
}

// A name as the line rules read it, without the ':' that ends a Python or
// label line ("View:").
std::string clean_name(sv name) {
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return std::string(name);
}

symbols::Lang symbol_language(std::string_view path) {
  auto ext = file_extension_lower(path);
  if (!ext) return symbols::Lang::Generic;
  static constexpr std::pair<sv, symbols::Lang> kLangs[] = {{"c", symbols::Lang::C},
                                                            {"h", symbols::Lang::Cpp},
                                                            {"cc", symbols::Lang::Cpp},
                                                            {"cpp", symbols::Lang::Cpp},
                                                            {"cxx", symbols::Lang::Cpp},
                                                            {"hpp", symbols::Lang::Cpp},
                                                            {"hxx", symbols::Lang::Cpp},
                                                            {"hh", symbols::Lang::Cpp},
                                                            {"cu", symbols::Lang::Cpp},
                                                            {"java", symbols::Lang::Java},
                                                            {"rs", symbols::Lang::Rust},
                                                            {"go", symbols::Lang::Go},
                                                            {"ts", symbols::Lang::TypeScript},
                                                            {"tsx", symbols::Lang::TypeScript},
                                                            {"mts", symbols::Lang::TypeScript},
                                                            {"cts", symbols::Lang::TypeScript},
                                                            {"js", symbols::Lang::TypeScript},
                                                            {"jsx", symbols::Lang::TypeScript},
                                                            {"mjs", symbols::Lang::TypeScript},
                                                            {"cjs", symbols::Lang::TypeScript},
                                                            {"py", symbols::Lang::Python},
                                                            {"pyi", symbols::Lang::Python}};
  for (const auto& [e, lang] : kLangs) {
    if (e == *ext) return lang;
  }
  return symbols::Lang::Generic;
}

// The text with the insides of "//" and "/* */" comments and of quoted
// strings on one line replaced by spaces (line breaks kept), so that the line
// rules see neither names nor braces in them.
std::string mask_comments_and_strings(std::string_view text) {
  std::string out(text);
  size_t i = 0;
  const size_t n = out.size();
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < n) {
    char c = out[i];
    if (c == '/' && i + 1 < n && out[i + 1] == '/') {
      size_t end = out.find('\n', i);
      if (end == std::string::npos) end = n;
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < n && out[i + 1] == '*') {
      size_t end = out.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      blank(i, end);
      i = end;
    } else if (c == '"' || c == '\'') {
      size_t k = i + 1;
      while (k < n && out[k] != c && out[k] != '\n') k += out[k] == '\\' ? 2 : 1;
      if (k < n && out[k] == c) {
        blank(i + 1, k);
        i = k + 1;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  return out;
}

struct Match {
  sv name;
  const char* kind;
};

std::optional<Match> match_line(sv t) {
  static constexpr std::array<sv, 4> kFn{"pub async fn ", "pub fn ", "async fn ", "fn "};
  static constexpr std::array<sv, 6> kFunction{
      "export async function ",   "export default async function ",
      "export default function ", "export function ",
      "async function ",          "function "};
  static constexpr std::array<sv, 3> kInterface{"interface ", "pub trait ", "trait "};
  static constexpr std::array<sv, 3> kType{"type ", "pub type ", "using "};

  if (auto n = first_named(t, kFn, OnMissingName::TryNext)) return Match{*n, "function"};
  if (auto n = named_after_prefix(t, "async def ")) return Match{*n, "function"};
  if (auto n = named_after_prefix(t, "def ")) return Match{*n, "function"};
  if (auto n = named_after_prefix(t, "class ")) return Match{*n, "class"};
  if (auto n = match_go_func(t)) return Match{*n, "function"};
  if (auto n = first_named(t, kFunction, OnMissingName::TryNext)) return Match{*n, "function"};
  if (auto n = match_arrow_function(t)) return Match{*n, "function"};
  if (auto n = match_class_anywhere(t)) return Match{*n, "class"};
  if (auto n = match_struct(t)) return Match{*n, "struct"};
  if (auto n = first_named(t, kInterface, OnMissingName::EndRule)) return Match{*n, "interface"};
  if (auto n = first_named(t, kType, OnMissingName::EndRule, assigns)) return Match{*n, "type"};
  if (auto n = enum_name(t)) return Match{*n, "enum"};
  if (auto n = const_name(t)) return Match{*n, "const"};
  if (auto n = cpp_function_name(t)) return Match{*n, "function"};
  return std::nullopt;
}

bool skipped_line(sv t) {
  if (t.empty()) return true;
  if (t.starts_with("//") || t.starts_with("/*") || t.starts_with('*')) return true;
  return t.starts_with('#') && !t.starts_with("#define");
}

// Finds where definitions end. The brace and indentation lookups are indexed
// once per text on first use, so each symbol costs a binary search instead of
// a walk over the rest of the text.
class EndFinder {
 public:
  explicit EndFinder(const std::vector<sv>& lines) : lines_(lines) {}

  // `s` is the 0-based line of a symbol; answers the 0-based end line.
  size_t end_of(size_t s, bool by_indentation) {
    const size_t n = lines_.size();
    const size_t window_end = std::min(n, s + 15);
    for (size_t i = s; i < window_end; ++i) {
      if (contains(lines_[i], '{')) return brace_end(s, i);
      if (contains(lines_[i], ';')) return i;
    }
    return by_indentation ? indentation_end(s) : s;
  }

 private:
  // Braces are counted from the start of line `open`: the definition ends at
  // the first '}' met at depth 1. With D the running total of '{' minus '}'
  // over the whole text, that is the first '}' after the line's start where D
  // (before the brace) equals D at the line's start plus one.
  size_t brace_end(size_t s, size_t open) {
    build_brace_index();
    const int64_t wanted = depth_at_line_[open] + 1;
    auto it = std::lower_bound(closers_.begin(), closers_.end(),
                               std::pair<int64_t, size_t>{wanted, open});
    if (it != closers_.end() && it->first == wanted) return it->second;
    return std::min(lines_.size() - 1, s + 80);
  }

  void build_brace_index() {
    if (brace_built_) return;
    brace_built_ = true;
    depth_at_line_.resize(lines_.size());
    int64_t depth = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      depth_at_line_[i] = depth;
      for (char c : lines_[i]) {
        if (c == '{') {
          ++depth;
        } else if (c == '}') {
          closers_.emplace_back(depth, i);
          --depth;
        }
      }
    }
    std::sort(closers_.begin(), closers_.end());
  }

  // The last non-blank line, after s, of the run of lines more indented than
  // line s (blank lines do not end the run); s itself when there is none.
  size_t indentation_end(size_t s) {
    build_indentation_index();
    size_t stop = next_not_deeper_[s];
    size_t last = prev_nonblank_[stop];
    return last != kNone && last > s ? last : s;
  }

  void build_indentation_index() {
    if (indent_built_) return;
    indent_built_ = true;
    const size_t n = lines_.size();
    std::vector<size_t> indent(n, 0);
    std::vector<bool> blank(n, false);
    for (size_t i = 0; i < n; ++i) {
      sv trimmed = trim_unicode(lines_[i]);
      blank[i] = trimmed.empty();
      indent[i] = blank[i] ? 0 : static_cast<size_t>(trimmed.data() - lines_[i].data());
    }
    // For each non-blank line, the next non-blank line that is not more
    // indented (n when none), by a stack of candidates walked backwards.
    next_not_deeper_.assign(n, n);
    std::vector<size_t> stack;
    for (size_t i = n; i-- > 0;) {
      if (blank[i]) continue;
      while (!stack.empty() && indent[stack.back()] > indent[i]) stack.pop_back();
      next_not_deeper_[i] = stack.empty() ? n : stack.back();
      stack.push_back(i);
    }
    // prev_nonblank_[j]: the last non-blank line before j, for j in 0..n.
    prev_nonblank_.assign(n + 1, kNone);
    size_t last = kNone;
    for (size_t j = 0; j <= n; ++j) {
      prev_nonblank_[j] = last;
      if (j < n && !blank[j]) last = j;
    }
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);
  const std::vector<sv>& lines_;
  bool brace_built_ = false;
  std::vector<int64_t> depth_at_line_;
  std::vector<std::pair<int64_t, size_t>> closers_;
  bool indent_built_ = false;
  std::vector<size_t> next_not_deeper_;
  std::vector<size_t> prev_nonblank_;
};

// The line rules, for languages without a reader of their own. `lines` are
// the text's lines with the insides of comments and strings blanked out.
std::vector<SourceSymbol> extract_by_line_rules(const std::vector<sv>& lines) {
  std::vector<SourceSymbol> out;
  EndFinder ends(lines);
  size_t i = 0;
  while (i < lines.size()) {
    sv t = trim_unicode(lines[i]);
    auto match = skipped_line(t) ? std::nullopt : match_line(t);
    // A name made only of ':' is no name.
    if (!match || clean_name(match->name).empty()) {
      ++i;
      continue;
    }
    sv kind = match->kind;
    bool by_indentation = kind == "function" || kind == "class";
    size_t end = ends.end_of(i, by_indentation);
    out.push_back(SourceSymbol{clean_name(match->name), std::string(kind),
                               static_cast<uint32_t>(i + 1), static_cast<uint32_t>(end + 1)});
    i = (kind == "class" || kind == "struct" || end == i) ? i + 1 : end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> read_identifier(std::string_view text) {
  sv t = trim_unicode(text);
  size_t len = 0;
  while (len < t.size() && is_identifier_char(t[len])) ++len;
  if (len == 0) return std::nullopt;
  return t.substr(0, len);
}

bool is_symbol_stop_word(std::string_view name) {
  static constexpr std::array<sv, 73> kStopWords{
      "if",        "else",          "for",      "while",    "do",        "switch",
      "case",      "default",       "break",    "continue", "return",    "goto",
      "void",      "int",           "char",     "bool",     "float",     "double",
      "short",     "long",          "auto",     "unsigned", "signed",    "size_t",
      "ssize_t",   "uint8_t",       "uint16_t", "uint32_t", "uint64_t",  "int8_t",
      "int16_t",   "int32_t",       "int64_t",  "const",    "constexpr", "static",
      "inline",    "extern",        "volatile", "mutable",  "virtual",   "override",
      "final",     "explicit",      "noexcept", "public",   "private",   "protected",
      "struct",    "class",         "enum",     "union",    "typename",  "template",
      "namespace", "using",         "typedef",  "true",     "false",     "nullptr",
      "null",      "nil",           "NULL",     "sizeof",   "alignof",   "decltype",
      "typeof",    "static_assert", "import",   "export",   "from",      "package",
      "require"};
  while (!name.empty() && name.front() == '~') name.remove_prefix(1);
  return std::find(kStopWords.begin(), kStopWords.end(), name) != kStopWords.end();
}

std::optional<std::string> match_enum_decl(std::string_view line) {
  auto n = enum_name(line);
  return n ? std::optional<std::string>(*n) : std::nullopt;
}

std::optional<std::string> match_const_decl(std::string_view line) {
  auto n = const_name(line);
  return n ? std::optional<std::string>(*n) : std::nullopt;
}

std::optional<std::string> match_cpp_function_def(std::string_view line) {
  auto n = cpp_function_name(line);
  return n ? std::optional<std::string>(*n) : std::nullopt;
}

std::vector<SourceSymbol> extract_symbols(std::string_view text, std::string_view path) {
  const symbols::Lang lang = symbol_language(path);
  std::vector<SourceSymbol> out;
  if (lang == symbols::Lang::Generic) {
    std::string masked = mask_comments_and_strings(text);
    std::vector<std::string> lines = split_lines(masked);
    std::vector<sv> views(lines.begin(), lines.end());
    out = extract_by_line_rules(views);
  } else {
    // The token storage of the last call is reused (files are read one after
    // another on a thread); only an unusually large one is given back.
    thread_local symbols::TokenList tokens;
    symbols::tokenize(text, lang, tokens);
    switch (lang) {
      case symbols::Lang::C:
      case symbols::Lang::Cpp:
        symbols::read_c_family(tokens, lang == symbols::Lang::Cpp, out);
        break;
      case symbols::Lang::Java:
        symbols::read_java(tokens, out);
        break;
      case symbols::Lang::Rust:
        symbols::read_rust(tokens, out);
        break;
      case symbols::Lang::Go:
        symbols::read_go(tokens, out);
        break;
      case symbols::Lang::TypeScript:
        symbols::read_typescript(tokens, out);
        break;
      default:
        symbols::read_python(tokens, out);
    }
    constexpr size_t kKeptTokens = 1 << 18;
    if (tokens.toks.capacity() > kKeptTokens) tokens = symbols::TokenList{};
  }
  // In line order; one symbol per line (the first found there).
  std::stable_sort(out.begin(), out.end(), [](const SourceSymbol& a, const SourceSymbol& b) {
    return a.startLine < b.startLine;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const SourceSymbol& a, const SourceSymbol& b) {
                          return a.startLine == b.startLine;
                        }),
            out.end());
  return out;
}

std::vector<SourceSymbol> extract_symbols_from_lines(const std::vector<std::string>& lines,
                                                     std::string_view path) {
  return extract_symbols(join_lines(lines), path);
}

nlohmann::ordered_json symbol_to_json(const SourceSymbol& symbol) {
  return nlohmann::ordered_json{{"name", symbol.name},
                                {"kind", symbol.kind},
                                {"startLine", symbol.startLine},
                                {"endLine", symbol.endLine}};
}

nlohmann::ordered_json symbols_to_json(const std::vector<SourceSymbol>& symbols) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& s : symbols) out.push_back(symbol_to_json(s));
  return out;
}

}  // namespace qv
