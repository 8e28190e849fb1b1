// Measures symbol extraction against universal-ctags on real code that the
// machine's packages ship (installed by scripts/setup.sh): a fixed sample of
// files per language, ctags's tags as the oracle. Shared by the accuracy test
// and bench/symbols.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

struct CorpusLanguage {
  std::string name;  // "C", "Rust", ...
  // Folders (or a .tar.gz that is unpacked first) holding the language's files.
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> extensions;  // lower case, without the dot
  // ctags kinds (full names) that count as functions, methods and types.
  std::vector<std::string> kinds;
};

// The seven languages and where their code comes from; `repo` is the source
// tree (for the TypeScript of ui/node_modules).
std::vector<CorpusLanguage> symbol_corpus(const std::filesystem::path& repo);

// Up to `count` files of the language, spread evenly over the sorted list of
// its files of 200 bytes to 96 KiB. Tarballs are unpacked below `scratch`.
// Empty when no root exists.
std::vector<std::filesystem::path> sample_files(const CorpusLanguage& language, size_t count,
                                                const std::filesystem::path& scratch);

struct OracleTag {
  std::string name;
  std::string kind;
  uint32_t line = 0;
  std::optional<uint32_t> end;
};

// Runs ctags once over the files; answers the tags of each file. Throws
// std::runtime_error when ctags cannot be run.
std::map<std::filesystem::path, std::vector<OracleTag>> run_ctags(
    const std::vector<std::filesystem::path>& files);

struct SymbolScore {
  size_t expected = 0;    // ctags definitions of the compared kinds
  size_t found = 0;       // of those, found by us (name, and start or end line)
  size_t reported = 0;    // our functions, methods and types
  size_t confirmed = 0;   // of those, known to ctags at that line
  size_t ends_known = 0;  // found definitions for which ctags knows the end
  size_t ends_right = 0;
  std::vector<std::string> missed;       // "file:line name (kind)"
  std::vector<std::string> unconfirmed;  // "file:line name (kind)"
  std::vector<std::string> wrong_ends;   // "file:line name ours/theirs"

  double recall() const { return expected ? double(found) / double(expected) : 1.0; }
  double precision() const { return reported ? double(confirmed) / double(reported) : 1.0; }
  double end_accuracy() const { return ends_known ? double(ends_right) / double(ends_known) : 1.0; }
};

// Extracts the symbols of every file and scores them against the tags.
SymbolScore score_language(const CorpusLanguage& language,
                           const std::vector<std::filesystem::path>& files,
                           const std::map<std::filesystem::path, std::vector<OracleTag>>& tags);

}  // namespace qv::test
