// Which parts of a project folder the walks leave out. One set per walk, built
// from fixed default names, the caller's entries and the root's
// ".quorvelignore"; every walked entry, folders included, is tested against
// it, and an excluded folder is not entered.
//
// Entries are plain texts (a name such as "node_modules" or a relative path
// such as "src/gen"); '*' and '?' stand for themselves. A path is excluded
// when one of its components is an entry, when its relative text equals an
// entry or begins with an entry followed by '/', or when its text ends with an
// entry (so "lib" also excludes "src/zlib").
//
// A set is built by one walk and then only read; it is not shared.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

class ExclusionSet {
 public:
  void insert(std::string entry);
  bool contains(std::string_view entry) const { return entries_.find(entry) != entries_.end(); }
  size_t size() const { return entries_.size(); }
  const TextSet& entries() const { return entries_; }

  // The test for a path relative to the walk's root, as raw name bytes joined
  // with '/' (empty for the root itself).
  bool excludes_relative(std::string_view rel) const;

 private:
  TextSet entries_;
  bool has_empty_ = false;
  // Entries by their last byte, for the suffix test.
  std::array<std::vector<std::string>, 256> by_last_byte_;
};

// The 51 default names.
ExclusionSet default_excluded_dir_names();

// Trims white space, removes leading "./" (repeatedly) and trailing '/', then
// turns '\' into '/' (in that order: ".\build" stays "./build").
std::string normalize_rel_path(std::string_view entry);

// The defaults, the caller's entries and the lines of the root's
// ".quorvelignore" (blank lines and lines starting with '#' skipped; a missing,
// unreadable or non-UTF-8 file adds nothing). Never fails.
ExclusionSet build_exclusion_set(const std::filesystem::path& root,
                                 const std::vector<std::string>& excluded_paths);

// `path` is the root joined with a relative part; a path outside the root is
// excluded.
bool is_excluded_path(const std::filesystem::path& path, const std::filesystem::path& root,
                      const ExclusionSet& set);

// The 14 folder names that the incremental change detection skips.
TextSet incremental_skip_dirs();

}  // namespace qv
