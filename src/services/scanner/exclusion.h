// Which parts of a project folder the walks leave out. One set per walk, built
// from default names, the caller's entries and the root's ".quorvelignore";
// every walked entry, folders included, is tested against it, and an excluded
// folder is not entered.
//
// Entries are plain texts (a name such as "node_modules" or a relative path
// such as "src/gen"); '*' and '?' stand for themselves. A path is excluded
// when one of its components is an entry, when its relative text equals an
// entry or begins with one followed by '/', or when it ends with '/' and an
// entry ("src/gen" also excludes "pkg/src/gen", "lib" never "src/zlib").
//
// Default names hide build output, dependencies and tool folders, never a
// project's own source: a name that is also a usual source folder ("bin",
// "lib", "target", "packages", ...) is excluded only in a folder whose build
// files say what it means there (see FolderMarks): "bin" beside a .NET or
// Java build file, "target" beside Cargo.toml or pom.xml, "lib" inside a
// Python virtual environment; "src/bin" of a Rust crate stays in.
//
// A set is built by one walk and then only read; it is not shared.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// What the build files among a folder's entries say about its subfolders.
struct FolderMarks {
  enum : uint32_t {
    kDotNet = 1 << 0,       // a .sln or an MSBuild project file
    kJava = 1 << 1,         // pom.xml, Gradle or Ant build files, .classpath
    kCargo = 1 << 2,        // Cargo.toml
    kMaven = 1 << 3,        // pom.xml
    kSbt = 1 << 4,          // build.sbt
    kNode = 1 << 5,         // package.json
    kRuby = 1 << 6,         // Gemfile
    kPhp = 1 << 7,          // composer.json
    kPythonVenv = 1 << 8,   // pyvenv.cfg: the folder is a virtual environment
    kBuildSystem = 1 << 9,  // any build system that writes a "build" folder
    kIde = 1 << 10,         // Visual Studio or Xcode project files
  };
  uint32_t bits = 0;

  // Adds what one entry name of the folder says.
  void add(std::string_view name);
  static FolderMarks of(const std::vector<std::string>& names);
};

class ExclusionSet {
 public:
  // An entry that excludes wherever it matches (the caller's entries, the
  // ignore file's lines, the defaults that mean one thing everywhere).
  void insert(std::string entry);
  // A default name that excludes a folder only when the folder's parent has
  // one of the `marks`.
  void insert_where(std::string name, uint32_t marks);
  bool contains(std::string_view entry) const {
    return entries_.find(entry) != entries_.end() || where_.count(std::string(entry)) > 0;
  }
  size_t size() const { return entries_.size() + where_.size(); }
  const TextSet& entries() const { return entries_; }

  // The test for a path relative to the walk's root, as raw name bytes joined
  // with '/' (empty for the root itself), by the entries that exclude
  // everywhere.
  bool excludes_relative(std::string_view rel) const;

  // The test for one entry of a folder whose names gave `parent`: the path
  // test above, and the default names that depend on where they stand.
  // `rel` is the entry's relative path, `name` its last component.
  bool excludes_child(std::string_view rel, std::string_view name, FolderMarks parent) const;

  // True when a name is a default that depends on where it stands.
  bool depends_on_place(std::string_view name) const { return where_.count(std::string(name)) > 0; }

 private:
  TextSet entries_;
  std::unordered_map<std::string, uint32_t> where_;
  bool has_empty_ = false;
  // Entries by their last byte, for the suffix test.
  std::array<std::vector<std::string>, 256> by_last_byte_;
};

// The default names.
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
// excluded. The folders on the way are listed when a default name that
// depends on its place is met.
bool is_excluded_path(const std::filesystem::path& path, const std::filesystem::path& root,
                      const ExclusionSet& set);

// The 14 folder names that the incremental change detection skips.
TextSet incremental_skip_dirs();

}  // namespace qv
