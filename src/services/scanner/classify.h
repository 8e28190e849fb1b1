// What kind of file a path names, judged from its name alone: extension,
// binary files, the language table, source / configuration / entry files, and
// the byte order in which walks visit names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The lower-cased extension of the path's last component: none when the name
// has no '.', when its only '.' is the first character, when the name is "."
// or "..", or when the extension is not valid UTF-8. "notes." has the empty
// extension.
std::optional<std::string> file_extension_lower(std::string_view path);

// True for the 50 extensions of files that walks never keep.
bool is_binary_extension(std::string_view ext_lower);

// The display name of the path's language ("TypeScript", "C/C++ Header"), or
// none when its extension is missing or not in the language table.
std::optional<std::string_view> language_for_path(std::string_view path);

// A language other than JSON and Markdown.
bool is_source_file(std::string_view path);

// A source file, or one of json, yaml, toml, txt, yml, xml, md.
bool is_config_or_doc(std::string_view path);

// All of the above for one path, its extension looked at once.
struct NameKind {
  std::optional<std::string_view> language;
  bool source = false;
  bool config_or_doc = false;
  bool binary = false;
};
NameKind name_kind(std::string_view path);

// `rel` is the path relative to the project root with '/' separators. True for
// the conventional entry paths of each ecosystem (src/main.rs and the binaries
// in src/bin of any crate, cmd/<name>/main.go, __main__.py, ...), from the
// name alone.
bool is_entry_file(std::string_view rel);

// A C, C++ or Java file in the project root or below "src/": one whose text
// makes it an entry file when it defines the program's main function.
bool may_define_program_entry(std::string_view rel);

// True when the text defines a C or C++ `main` function (with `java`, a
// static void main method).
bool defines_program_entry(std::string_view text, bool java);

// An entry file of the project itself: in its root or below "src/", not in
// one of its examples, benchmarks or packages.
bool is_own_entry(std::string_view rel);

// The entry files shown, at most `max`: those of the project itself first
// (in the root or below "src/"), then the shallower ones, then by byte order;
// answered in byte order. A workspace of many crates or packages keeps the
// main program.
std::vector<std::string> pick_entry_files(std::vector<std::string> entries, size_t max = 10);

// Byte order of file names: the first differing byte decides, a prefix comes
// first. Answers <0, 0 or >0.
int compare_file_names(std::string_view a, std::string_view b);

}  // namespace qv
