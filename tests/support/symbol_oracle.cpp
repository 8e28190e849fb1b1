/*
 * Compares the symbols extract_symbols finds with the tags ctags gives for the same files.
 * symbol_corpus names the roots of each language, sample_files picks files from them, run_ctags
 * maps each path to its tags, and score_language looks its files up in that map, so both must get
 * the paths spelled alike. The score is taken from both sides: tags searched among our symbols for
 * recall, our symbols among the tags for precision.
 */
#include "support/symbol_oracle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "services/scanner/source_text.h"
#include "services/symbols/symbols.h"

namespace qv::test {
namespace fs = std::filesystem;

std::vector<CorpusLanguage> symbol_corpus(const fs::path& repo) {
  const fs::path nm = repo / "ui" / "node_modules";
  // Entries follow the field order of CorpusLanguage. The kinds are compared as text with the full
  // names ctags prints, so they must be spelled its way. Headers ending in "h" count as C only.
  return {
      {"C",
       {"/usr/src/libxcrypt", "/usr/include/curl", "/usr/include/glib-2.0/glib"},
       {"c", "h"},
       {"function", "struct", "union", "enum", "typedef"}},
      {"C++",
       {"/usr/src/googletest", "/usr/include/nlohmann", "/usr/include/benchmark"},
       {"cc", "cpp", "hpp"},
       {"function", "class", "struct", "union", "enum", "typedef"}},
      {"Python", {"/usr/lib/python3.11"}, {"py"}, {"class", "function", "member"}},
      {"Rust",
       {"/usr/share/cargo/registry"},
       {"rs"},
       {"function", "method", "struct", "enum", "interface", "implementation", "typedef"}},
      {"Go",
       {"/usr/share/gocode/src"},
       {"go"},
       {"func", "methodSpec", "struct", "interface", "type", "talias"}},
      {"TypeScript",
       {nm / "zod", nm / "ai", nm / "@ai-sdk"},
       {"ts"},
       {"function", "method", "class", "interface", "enum", "alias", "generator"}},
      {"Java",
       {"/usr/src/bsh-src/bsh.tar.gz"},
       {"java"},
       {"method", "class", "interface", "enum", "annotation"}},
  };
}

namespace {

std::string lower_ext(const fs::path& p) {
  std::string e = p.extension().string();
  // extension() keeps the dot, which the corpus lists leave out.
  if (!e.empty()) e.erase(0, 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// Runs a command through the shell, every argument quoted, with its output
// in a file; answers its exit status.
int run(const std::vector<std::string>& argv, const fs::path& output) {
  // Inside single quotes the shell expands nothing, so only the quote itself needs care: it's
  // becomes 'it'\''s'.
  std::string cmd;
  for (const auto& a : argv) {
    cmd += " '";
    for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += "'";
  }
  cmd += " > '" + output.string() + "' 2>/dev/null";
  int status = std::system(cmd.c_str());
  // system() answers a wait status that has to be decoded; a shell ended by a signal gives -1,
  // which callers treat like any other nonzero status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<fs::path> sample_files(const CorpusLanguage& language, size_t count,
                                   const fs::path& scratch) {
  std::vector<fs::path> all;
  for (const auto& root : language.roots) {
    fs::path dir = root;
    if (root.string().ends_with(".tar.gz")) {
      if (!fs::exists(root)) continue;
      // Two stems drop ".gz" and then ".tar": bsh.tar.gz is unpacked into scratch/bsh.
      dir = scratch / root.stem().stem();
      if (!fs::exists(dir)) {
        fs::create_directories(dir);
        if (run({"tar", "-xzf", root.string(), "-C", dir.string()}, scratch / "tar.log") != 0) {
          continue;
        }
      }
    }
    // With the error_code overloads a package that is not installed is skipped instead of
    // throwing, and an error while advancing ends the walk of this root but keeps the files
    // gathered so far.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string name = it->path().filename().string();
      // The extension of "a.d.ts" is just "ts", so declaration files would pass the check below.
      if (name.ends_with(".d.ts")) continue;
      const std::string ext = lower_ext(it->path());
      if (std::find(language.extensions.begin(), language.extensions.end(), ext) ==
          language.extensions.end()) {
        continue;
      }
      auto size = it->file_size(ec);
      if (ec || size < 200 || size > 96 * 1024) continue;
      all.push_back(it->path());
    }
  }
  // Directory iteration has no defined order; sorting makes the same tree give the same sample on
  // each run.
  std::sort(all.begin(), all.end());
  if (all.size() <= count) return all;
  std::vector<fs::path> picked;
  // More files than `count` means steps of at least one, so no file is picked twice and the index
  // stays in range: of 100 files, a count of 40 takes 0, 2, 5, 7 and so on up to 97.
  for (size_t k = 0; k < count; ++k) picked.push_back(all[k * all.size() / count]);
  return picked;
}

std::map<fs::path, std::vector<OracleTag>> run_ctags(const std::vector<fs::path>& files) {
  std::map<fs::path, std::vector<OracleTag>> out;
  if (files.empty()) return out;
  // The process id keeps test processes running side by side apart; calls within one process share
  // the folder and must not overlap.
  fs::path dir = fs::temp_directory_path() / ("qv-ctags-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The block closes the stream, and so flushes the list, before ctags reads it.
    std::ofstream list(dir / "files");
    for (const auto& f : files) list << f.string() << "\n";
  }
  // Tags go to standard output, which run() sends to the file. Line numbers in place of search
  // patterns keep source text, and any tabs in it, out of the fields split below. The added fields
  // are the line, the end, the full kind name and the language.
  int status = run({"ctags", "-f", "-", "--excmd=number", "--fields=+neKl", "--sort=no", "-L",
                    (dir / "files").string()},
                   dir / "tags");
  if (status != 0) {
    fs::remove_all(dir);
    throw std::runtime_error("ctags failed (exit " + std::to_string(status) +
                             "); scripts/setup.sh installs universal-ctags");
  }
  std::ifstream in(dir / "tags");
  std::string line;
  while (std::getline(in, line)) {
    // Lines starting with '!' are ctags's own header entries.
    if (line.empty() || line[0] == '!') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) fields.push_back(f);
    // A line holds name, path, line command and kind, then key:value fields in any order. With
    // "line:12" and "end:20" among them the tag gets 12 and 20; without an "end:" field, end stays
    // empty and the end is not scored.
    if (fields.size() < 4) continue;
    OracleTag tag;
    tag.name = fields[0];
    tag.kind = fields[3];
    for (size_t k = 4; k < fields.size(); ++k) {
      if (fields[k].starts_with("line:"))
        tag.line = static_cast<uint32_t>(std::stoul(fields[k].substr(5)));
      if (fields[k].starts_with("end:"))
        tag.end = static_cast<uint32_t>(std::stoul(fields[k].substr(4)));
    }
    // The path comes back as it was written to the list, which is what makes the lookup in
    // score_language work. A file without tags gets no entry.
    out[fs::path(fields[1])].push_back(std::move(tag));
  }
  fs::remove_all(dir);
  return out;
}

namespace {

// The name as ctags writes it: the last part of a qualified name
// ("Widget::draw" gives "draw"), a macro-defined function without its
// arguments ("TEST(A, B)" gives "TEST").
std::string base_name(std::string name) {
  // The parentheses of "operator()" are part of the name and must stay.
  if (!name.starts_with("operator") && name.find("::operator") == std::string::npos) {
    name = name.substr(0, name.find('('));
  }
  // Spacing may differ between the two sides: "operator ==" and "operator==" have to compare
  // equal.
  std::erase(name, ' ');
  size_t cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

bool is_keyword(const std::string& name) {
  static const std::set<std::string> kWords{"if",     "for",  "while", "switch", "catch",
                                            "return", "else", "do",    "with"};
  return kWords.count(name) > 0;
}

// Tags that ctags's parsers report for what is no definition: a keyword
// taken for a method ("if (" in TypeScript), a name imported with "type" in an
// import list taken for a type alias.
bool bogus_tag(const OracleTag& tag, const std::vector<std::string>& lines) {
  if (is_keyword(tag.name)) return true;
  // Only aliases are checked against the source; a tag whose line lies outside the text is kept.
  if (tag.kind != "alias" || tag.line == 0 || tag.line > lines.size()) return false;
  const std::string& text = lines[tag.line - 1];
  size_t at = text.find("type " + tag.name);
  if (at == std::string::npos) return true;
  // The 5 is the length of "type ". In "import { type Foo, Bar }" a comma follows the name, so the
  // tag is bogus; '<' or '=' marks a real alias, and so does a name that ends its line, whose '='
  // may come on the next.
  size_t rest = text.find_first_not_of(" \t", at + 5 + tag.name.size());
  return rest != std::string::npos && text[rest] != '=' && text[rest] != '<';
}

// ctags takes an attribute macro after a typedef's name for the name
// ("} GTime GLIB_DEPRECATED_TYPE_IN_2_62;" is tagged GLIB_...): such a tag
// is given the word before the macro, the name a compiler sees.
void correct_typedef_names(std::vector<OracleTag>& tags, const std::vector<std::string>& lines) {
  static const std::regex kBefore(R"(([A-Za-z_]\w*)\s+$)");
  static const std::set<std::string> kTypeWords{"int",    "char",  "short",  "long",   "unsigned",
                                                "signed", "float", "double", "void",   "struct",
                                                "union",  "enum",  "const",  "typedef"};
  for (auto& tag : tags) {
    if (tag.kind != "typedef" || tag.line == 0 || tag.line > lines.size()) continue;
    // Only names in capitals with an underscore are suspected, so a typedef such as FILE is left
    // alone.
    bool macro = tag.name.find('_') != std::string::npos &&
                 std::all_of(tag.name.begin(), tag.name.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                 });
    if (!macro) continue;
    const std::string& text = lines[tag.line - 1];
    size_t at = text.find(tag.name);
    std::smatch m;
    std::string before = text.substr(0, at == std::string::npos ? 0 : at);
    // In "typedef int MY_INT;" the word before is a type, so MY_INT is the real name and stays.
    if (std::regex_search(before, m, kBefore) && !kTypeWords.count(m[1].str())) {
      tag.name = m[1].str();
    }
  }
}

}  // namespace

SymbolScore score_language(const CorpusLanguage& language, const std::vector<fs::path>& files,
                           const std::map<fs::path, std::vector<OracleTag>>& tags) {
  SymbolScore score;
  static const std::vector<OracleTag> kNone;
  for (const auto& file : files) {
    auto it = tags.find(file);
    const std::string text = read_text_file(file);
    const std::vector<std::string> lines = split_lines(text);
    // A copy, since the typedef correction renames tags and the map is const.
    std::vector<OracleTag> theirs = it == tags.end() ? kNone : it->second;
    correct_typedef_names(theirs, lines);
    const auto ours = extract_symbols(text, file.filename().string());
    const std::string where = file.string() + ":";
    for (const auto& tag : theirs) {
      if (std::find(language.kinds.begin(), language.kinds.end(), tag.kind) ==
              language.kinds.end() ||
          tag.name.starts_with("__anon") || bogus_tag(tag, lines)) {
        continue;
      }
      ++score.expected;
      const SourceSymbol* match = nullptr;
      const std::string tag_name = base_name(tag.name);
      for (const auto& s : ours) {
        if (base_name(s.name) == tag_name && (s.startLine == tag.line || s.endLine == tag.line)) {
          match = &s;
          break;
        }
      }
      if (!match) {
        score.missed.push_back(where + std::to_string(tag.line) + " " + tag.name + " (" + tag.kind +
                               ")");
        continue;
      }
      ++score.found;
      // Ends are compared only where the starts agree.
      if (tag.end && match->startLine == tag.line) {
        ++score.ends_known;
        if (match->endLine == *tag.end) {
          ++score.ends_right;
        } else {
          score.wrong_ends.push_back(where + std::to_string(tag.line) + " " + tag.name + " " +
                                     std::to_string(match->endLine) + "/" +
                                     std::to_string(*tag.end));
        }
      }
    }
    // ctags's parsers stop at constructs they cannot read (TypeScript type
    // predicates, for one) and tag nothing after them; what we find past its
    // last tag in a file is not judged.
    uint32_t judged_up_to = 0;
    // Without tags this stays 0, and none of the file's symbols is judged.
    for (const auto& tag : theirs) judged_up_to = std::max(judged_up_to, tag.line);
    for (const auto& s : ours) {
      // The corpus kinds include no constants, so ours are left out too.
      if (s.kind == "const" || s.startLine > judged_up_to) continue;
      ++score.reported;
      const std::string name = base_name(s.name);
      // Tags of every kind can confirm a symbol here, even those skipped for recall.
      bool known = std::any_of(theirs.begin(), theirs.end(), [&](const OracleTag& tag) {
        return base_name(tag.name) == name && (tag.line == s.startLine || tag.line == s.endLine);
      });
      if (known) {
        ++score.confirmed;
      } else {
        score.unconfirmed.push_back(where + std::to_string(s.startLine) + " " + s.name + " (" +
                                    s.kind + ")");
      }
    }
  }
  return score;
}

}  // namespace qv::test
