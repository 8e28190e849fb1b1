/*
 * Judges files by comparing path text with fixed tables, without touching the disk. Most answers
 * go through `file_extension_lower`, whose lower-cased result is the only form the extension
 * tables hold; `name_kind` derives all its flags from one such lookup. Entry files are found by
 * whole path, by suffix and by a few ecosystem rules, then cut to a limit by `pick_entry_files`.
 * For C, C++ and Java the name is not enough, so `may_define_program_entry` selects candidates by
 * path and `defines_program_entry` searches their text.
 */
#include "services/scanner/classify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "common/text.h"

namespace qv {
namespace {

// The size must equal the number of entries. A larger one would pad the table with empty texts,
// and these would match the empty extension of a name like "notes.".
constexpr std::array<std::string_view, 50> kBinaryExtensions = {
    "7z",  "db",  "obj",  "lib",  "pdb",  "exe",  "dll",  "sys",  "bin",   "img",
    "iso", "zip", "pak",  "msi",  "wix",  "etl",  "ilk",  "exp",  "res",   "bsc",
    "pch", "tlb", "ocx",  "cab",  "msm",  "msp",  "cat",  "mui",  "ttf",   "eot",
    "png", "jpg", "gif",  "ico",  "bmp",  "mp4",  "avi",  "wav",  "pdf",   "map",
    "suo", "ncb", "evtx", "ipdb", "iobj", "woff", "jpeg", "webp", "woff2", "sqlite"};

// Lookups answer views of these literals, which live as long as the program, so callers may keep
// them.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"ts", "TypeScript"},  {"tsx", "TypeScript"},   {"js", "JavaScript"},
    {"jsx", "JavaScript"}, {"mjs", "JavaScript"},   {"cjs", "JavaScript"},
    {"vue", "Vue"},        {"svelte", "Svelte"},    {"json", "JSON"},
    {"md", "Markdown"},    {"rs", "Rust"},          {"py", "Python"},
    {"go", "Go"},          {"java", "Java"},        {"cs", "C#"},
    {"csx", "C#"},         {"kt", "Kotlin"},        {"kts", "Kotlin"},
    {"swift", "Swift"},    {"php", "PHP"},          {"rb", "Ruby"},
    {"dart", "Dart"},      {"scala", "Scala"},      {"sc", "Scala"},
    {"m", "Objective-C"},  {"mm", "Objective-C++"}, {"groovy", "Groovy"},
    {"lua", "Lua"},        {"zig", "Zig"},          {"cc", "C++"},
    {"cpp", "C++"},        {"cxx", "C++"},          {"c", "C"},
    {"h", "C/C++ Header"}, {"hpp", "C++ Header"},   {"hxx", "C++ Header"},
    {"hh", "C++ Header"},  {"cu", "CUDA"}};

constexpr std::array<std::string_view, 7> kConfigOrDocExtensions = {"json", "yaml", "toml", "txt",
                                                                    "yml",  "xml",  "md"};

constexpr std::array<std::string_view, 20> kEntryPaths = {
    "main.ts",      "main.rs",      "main.go",       "main.py",       "index.ts",
    "index.js",     "Program.cs",   "src/main.ts",   "src/app.tsx",   "src/App.tsx",
    "src/main.py",  "src/main.go",  "src/main.kt",   "src/init.cc",   "src/main.cc",
    "src/main.tsx", "src/index.ts", "src/index.tsx", "lib/main.dart", "src/Program.cs"};

// The leading '/' makes a suffix match a whole file name: "cmd/main.go" is an entry,
// "cmd/domain.go" is not. A bare "main.go" needs `kEntryPaths`.
constexpr std::array<std::string_view, 10> kEntrySuffixes = {
    "/index.ts",   "/index.tsx", "/main.ts",   "/main.go", "/main.py",
    "/Program.cs", "/main.kt",   "/main.dart", "/init.cc", "/main.cc"};

// The last component of a path, ignoring trailing separators.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Lower-cases an extension. Only ASCII letters and the Kelvin sign (which
// lower-cases to 'k') can lower-case to the ASCII texts the tables hold, so
// other characters are kept as they are.
std::string lower_extension(std::string_view ext) {
  std::string out;
  out.reserve(ext.size());
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (ext.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out.push_back('k');
      // The sign takes three bytes; the loop's own step skips the third.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> file_extension_lower(std::string_view path) {
  std::string_view name = last_component(path);
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  size_t dot = name.rfind('.');
  // The last dot decides: "a.tar.gz" gives "gz" and ".eslintrc.json" gives "json", but
  // ".gitignore" gives none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return lower_extension(ext);
}

bool is_binary_extension(std::string_view ext_lower) {
  return std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), ext_lower) !=
         kBinaryExtensions.end();
}

namespace {

std::optional<std::string_view> language_for_extension(std::string_view ext_lower) {
  for (const auto& [e, name] : kLanguages) {
    if (e == ext_lower) return name;
  }
  return std::nullopt;
}

}  // namespace

NameKind name_kind(std::string_view path) {
  NameKind kind;
  auto ext = file_extension_lower(path);
  if (!ext) return kind;
  kind.language = language_for_extension(*ext);
  // Markdown and JSON have a language yet are not source. "README.md" thus gets language Markdown,
  // `source` false and `config_or_doc` true.
  kind.source = kind.language && *ext != "md" && *ext != "json";
  kind.config_or_doc =
      kind.source || std::find(kConfigOrDocExtensions.begin(), kConfigOrDocExtensions.end(),
                               *ext) != kConfigOrDocExtensions.end();
  kind.binary = is_binary_extension(*ext);
  return kind;
}

std::optional<std::string_view> language_for_path(std::string_view path) {
  auto ext = file_extension_lower(path);
  if (!ext) return std::nullopt;
  return language_for_extension(*ext);
}

bool is_source_file(std::string_view path) {
  return name_kind(path).source;
}

bool is_config_or_doc(std::string_view path) {
  return name_kind(path).config_or_doc;
}

namespace {

// src/main.rs, src/bin/<name>.rs or src/bin/<name>/main.rs of any crate.
bool rust_binary(std::string_view rel) {
  for (size_t at = rel.find("src/"); at != std::string_view::npos; at = rel.find("src/", at + 1)) {
    // "src/" must begin a component, so "mysrc/main.rs" is passed over and the search goes on to
    // the next occurrence.
    if (at > 0 && rel[at - 1] != '/') continue;
    std::string_view rest = rel.substr(at + 4);
    if (rest == "main.rs") return true;
    if (!rest.starts_with("bin/")) continue;
    rest.remove_prefix(4);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return ends_with(rest, ".rs") && rest.size() > 3;
    // For "a/src/bin/tool/main.rs" the rest is "tool/main.rs" and its tail "/main.rs" matches. A
    // helper such as "src/bin/tool/util.rs" does not.
    return rest.substr(slash) == "/main.rs" && slash > 0;
  }
  return false;
}

}  // namespace

bool is_entry_file(std::string_view rel) {
  for (auto p : kEntryPaths) {
    if (rel == p) return true;
  }
  for (auto s : kEntrySuffixes) {
    if (ends_with(rel, s)) return true;
  }
  // Conventional entries of further ecosystems: Rust binaries, a Python
  // package run with -m, Django's manage.py, a Dart command in bin/, the
  // index.js of a JavaScript package.
  if (rust_binary(rel)) return true;
  if (rel == "__main__.py" || ends_with(rel, "/__main__.py") || rel == "manage.py") return true;
  // The search from position 4, just after "bin/", finds no further '/' only for files directly in
  // that folder.
  if (rel.starts_with("bin/") && ends_with(rel, ".dart") && rel.find('/', 4) == rel.npos) {
    return true;
  }
  if (ends_with(rel, "/src/index.js") || rel == "src/index.js") return true;
  // Exactly two slashes means packages/<name>/index.js; "packages/a/lib/index.js" has three and is
  // no entry.
  if (rel.starts_with("packages/") && ends_with(rel, "/index.js") &&
      std::count(rel.begin(), rel.end(), '/') == 2) {
    return true;
  }
  return false;
}

bool is_own_entry(std::string_view rel) {
  return rel.find('/') == std::string_view::npos || rel.starts_with("src/");
}

std::vector<std::string> pick_entry_files(std::vector<std::string> entries, size_t max) {
  // Lower ranks come first: "main.py" is (0, 0), "src/main.rs" (0, 1) and "examples/a/main.rs" (1,
  // 2), so with `max` 2 the example is dropped.
  auto rank = [](const std::string& p) {
    return std::make_tuple(is_own_entry(p) ? 0 : 1, std::count(p.begin(), p.end(), '/'));
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const std::string& a, const std::string& b) {
    return std::make_tuple(rank(a), std::string_view(a)) <
           std::make_tuple(rank(b), std::string_view(b));
  });
  // Equal paths have equal sort keys and so stand side by side, which `unique` needs. Removing
  // them before the cut keeps duplicates from using up places.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  if (entries.size() > max) entries.resize(max);
  // Must follow the cut: sorting by bytes earlier would keep the alphabetically first entries
  // instead of the best ranked.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool may_define_program_entry(std::string_view rel) {
  auto ext = file_extension_lower(rel);
  if (!ext || !(*ext == "c" || *ext == "cc" || *ext == "cpp" || *ext == "cxx" || *ext == "java")) {
    return false;
  }
  return rel.find('/') == std::string_view::npos || rel.starts_with("src/");
}

namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Searches the text for "main" followed by '(' and accepts it only if what precedes it on the line
// and what follows the parameter list look like a definition. This is a text match, not a parse;
// each failed test moves on to the next "main".
bool defines_program_entry(std::string_view text, bool java) {
  for (size_t pos = text.find("main"); pos != std::string_view::npos;
       pos = text.find("main", pos + 4)) {
    // Rejects names that merely end in "main", such as "domain("; "mainloop(" fails below because
    // no '(' follows.
    if (pos > 0 && word_char(text[pos - 1])) continue;
    size_t q = pos + 4;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
    if (q >= text.size() || text[q] != '(') continue;
    // What stands before the name on its line: a return type and
    // specifiers, or nothing (the type on the line above).
    size_t line_start = text.rfind('\n', pos);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::string_view head = text.substr(line_start, pos - line_start);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t')) head.remove_prefix(1);
    // Stripping blanks and '*' from the end leaves the return type last, where the `ends_with`
    // tests below expect it.
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '*'))
      head.remove_suffix(1);
    // These characters and prefixes mark calls, assignments, macros and comments: "x = main(",
    // "return main(", "// main(" or a " * int main(" line in a block comment.
    if (head.find_first_of("=;.()#/\"") != std::string_view::npos || head.starts_with("return") ||
        head.starts_with("*")) {
      continue;
    }
    // Java needs "static" somewhere and "void" last, as in "public static void". Otherwise an
    // empty head, "int" or "void" at the end will do, so "static int" passes too.
    if (java ? !(head.find("static") != head.npos && ends_with(head, "void"))
             : !(head.empty() || ends_with(head, "int") || ends_with(head, "void"))) {
      continue;
    }
    // A definition: its parameter list is followed by a body, not a ';'.
    int depth = 0;
    size_t r = q;
    // Counting depth finds the ')' that closes the list even when a parameter holds parentheses.
    // If it never closes, `r` reaches the end of the text and no body is found.
    for (; r < text.size(); ++r) {
      if (text[r] == '(') ++depth;
      if (text[r] == ')' && --depth == 0) break;
    }
    // Whatever stands between ')' and the body is skipped, so "throws IOException {" still counts,
    // while "int main(void);" meets ';' first and is passed over.
    size_t next = text.find_first_of("{;", r);
    if (next != std::string_view::npos && text[next] == '{') return true;
  }
  return false;
}

int compare_file_names(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // `memcmp` compares bytes as unsigned, so non-ASCII names sort after ASCII ones, and "Zoo"
  // before "apple". It is not called for length 0, where a view's pointer may be null.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace qv
