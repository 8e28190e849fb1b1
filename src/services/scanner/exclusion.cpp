/*
 * Decides which paths a walk leaves out. An `ExclusionSet` holds entries that exclude wherever
 * they match and names that exclude only beside certain build files; `FolderMarks` condenses a
 * folder's listing into the bits that settle the second kind. `build_exclusion_set` starts from
 * the built-in names and adds the caller's paths and the lines of ".quorvelignore". A walk that
 * knows the parent's listing can ask `excludes_child` at each step, while `is_excluded_path`
 * judges a single path by listing the folders itself where that matters.
 */
#include "services/scanner/exclusion.h"

#include <sys/stat.h>

#include <system_error>

#include "common/contained_folder.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "services/scanner/walk.h"

namespace qv {
namespace {

// Names that mean build output, dependencies or tool state wherever they
// stand.
constexpr std::string_view kEverywhere[] = {
    ".git",   ".quorvel", ".quorvelant", "node_modules", "dist",         ".next",
    ".nuxt",  ".output",  "vendor",      "__pycache__",  ".gradle",      ".dart_tool",
    "Pods",   ".idea",    ".vs",         "third_party",  "ThirdParty",   "External",
    "redist", "Redist",   "Generated",   "Intermediate", "Documentation"};

// In a combined mask one matching bit is enough, as `excludes_child` tests for any overlap.
constexpr uint32_t kJavaOrDotNet = FolderMarks::kJava | FolderMarks::kDotNet;
constexpr uint32_t kIdeOrDotNet = FolderMarks::kIde | FolderMarks::kDotNet;

// Names that are also a usual folder of a project's own source, with the build
// files beside which they are output or dependencies.
constexpr std::pair<std::string_view, uint32_t> kWhere[] = {
    {"target", FolderMarks::kCargo | FolderMarks::kMaven | FolderMarks::kSbt},
    {"build", FolderMarks::kBuildSystem},
    {"coverage", FolderMarks::kNode | FolderMarks::kRuby | FolderMarks::kPhp},
    {"bin", kJavaOrDotNet | FolderMarks::kPythonVenv},
    {"Bin", kJavaOrDotNet | FolderMarks::kPythonVenv},
    {"obj", kJavaOrDotNet},
    {"lib", FolderMarks::kPythonVenv},
    {"Lib", FolderMarks::kPythonVenv},
    {"packages", FolderMarks::kDotNet},
    {"Packages", FolderMarks::kDotNet},
    {"tools", kIdeOrDotNet},
    {"Tools", kIdeOrDotNet},
    {"Help", kIdeOrDotNet},
    {"help", kIdeOrDotNet},
    {"Win64", kIdeOrDotNet},
    {"win64", kIdeOrDotNet},
    {"x64", kIdeOrDotNet},
    {"X64", kIdeOrDotNet},
    {"arm64", kIdeOrDotNet},
    {"ARM64", kIdeOrDotNet},
    {"Debug", kIdeOrDotNet},
    {"Release", kIdeOrDotNet},
    {"Retail", kIdeOrDotNet},
    {"retail", kIdeOrDotNet},
    {"Derived", kIdeOrDotNet},
    {"derived", kIdeOrDotNet},
    {"Catalogs", kIdeOrDotNet},
    {"catalogs", kIdeOrDotNet},
    {"OneCoreUAP", kIdeOrDotNet},
};

// Only `s` is folded to lower case, so `suffix` must be given in lower case.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Splits on '/', dropping empty and "." components.
std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // `start` may equal the size, where `substr` still works and gives an empty part; the next step
  // then ends the loop. "/a//b/" gives "a" and "b", while ".." is kept as a component.
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view part = s.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

// Adds to the marks already set, so a folder with both "Cargo.toml" and "package.json" carries the
// bits of both. Names in the table must match exactly, while project file extensions match in any
// case, "App.SLN" included.
void FolderMarks::add(std::string_view name) {
  static constexpr std::pair<std::string_view, uint32_t> kFiles[] = {
      {"Cargo.toml", kCargo | kBuildSystem},
      {"pom.xml", kMaven | kJava | kBuildSystem},
      {"build.gradle", kJava | kBuildSystem},
      {"build.gradle.kts", kJava | kBuildSystem},
      {"settings.gradle", kJava | kBuildSystem},
      {"settings.gradle.kts", kJava | kBuildSystem},
      {"build.xml", kJava | kBuildSystem},
      {".classpath", kJava},
      {"build.sbt", kSbt | kBuildSystem},
      {"package.json", kNode | kBuildSystem},
      {"Gemfile", kRuby},
      {"composer.json", kPhp},
      {"pyvenv.cfg", kPythonVenv},
      {"CMakeLists.txt", kBuildSystem},
      {"Makefile", kBuildSystem},
      {"makefile", kBuildSystem},
      {"GNUmakefile", kBuildSystem},
      {"meson.build", kBuildSystem},
      {"configure", kBuildSystem},
      {"configure.ac", kBuildSystem},
      {"setup.py", kBuildSystem},
      {"setup.cfg", kBuildSystem},
      {"pyproject.toml", kBuildSystem},
      {"pubspec.yaml", kBuildSystem},
      {"Package.swift", kBuildSystem},
      {"SConstruct", kBuildSystem},
  };
  for (const auto& [file, marks] : kFiles) {
    if (name == file) {
      bits |= marks;
      return;
    }
  }
  for (std::string_view ext : {".sln", ".csproj", ".vbproj", ".fsproj", ".vcxproj", ".vcproj"}) {
    if (ends_with_ci(name, ext)) bits |= kDotNet | kIde | kBuildSystem;
  }
  // Sets no `kBuildSystem`: beside "App.xcodeproj" alone, "Debug" is excluded but "build" is kept.
  if (ends_with_ci(name, ".xcodeproj") || ends_with_ci(name, ".xcworkspace")) bits |= kIde;
}

FolderMarks FolderMarks::of(const std::vector<std::string>& names) {
  FolderMarks marks;
  for (const auto& n : names) marks.add(n);
  return marks;
}

void ExclusionSet::insert_where(std::string name, uint32_t marks) {
  // An unconditional entry already covers every place, so a weaker rule is not recorded beside it.
  if (entries_.count(name)) return;
  where_[std::move(name)] = marks;
}

void ExclusionSet::insert(std::string entry) {
  if (entries_.count(entry)) return;
  // The unconditional entry takes over: once a user lists "build", it is excluded even where no
  // build file stands beside it.
  where_.erase(entry);
  if (entry.empty()) {
    // The empty entry has no last byte to file it under, hence a flag of its own.
    has_empty_ = true;
  } else {
    // Stored as a copy, which must be made before `entry` is moved away below.
    by_last_byte_[static_cast<unsigned char>(entry.back())].push_back(entry);
  }
  entries_.insert(std::move(entry));
}

bool ExclusionSet::excludes_relative(std::string_view rel) const {
  // Every text ends with the empty entry, the root's included.
  if (has_empty_) return true;
  std::string lossy;
  std::string_view text = rel;
  // Most paths need no copy and are searched in place. Otherwise `text` views `lossy`, which is
  // declared outside the block so that it outlives it.
  bool needs_copy = !is_valid_utf8(rel) || rel.find('\\') != std::string_view::npos;
  if (needs_copy) {
    lossy = utf8_lossy(rel);
    for (char& c : lossy) {
      if (c == '\\') c = '/';
    }
    text = lossy;
  }
  // Components (both separators split them; "." is dropped).
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    // An entry of one name matches at any depth: "dist" excludes "web/dist/app.js". Entries with a
    // '/' can never equal a component and rely on the prefix test below and the suffix test after
    // the loop.
    if (!part.empty() && part != "." && entries_.find(part) != entries_.end()) return true;
    // An entry followed by '/' at the start of the text.
    if (end < text.size() && entries_.find(text.substr(0, end)) != entries_.end()) return true;
    start = end + 1;
  }
  if (text.empty()) return false;
  // The text equals an entry or ends with '/' and an entry: whole components
  // only, so "lib" does not exclude "src/zlib".
  for (const auto& e : by_last_byte_[static_cast<unsigned char>(text.back())]) {
    // The size comparison must come first: with equal sizes the index of the byte before the entry
    // would wrap below zero.
    if (ends_with(text, e) && (text.size() == e.size() || text[text.size() - e.size() - 1] == '/'))
      return true;
  }
  return false;
}

bool ExclusionSet::excludes_child(std::string_view rel, std::string_view name,
                                  FolderMarks parent) const {
  if (excludes_relative(rel)) return true;
  // `parent` must describe the folder that holds `name`, not `name` itself: "target" is excluded
  // when "Cargo.toml" is its sibling.
  auto it = where_.find(std::string(name));
  return it != where_.end() && (it->second & parent.bits) != 0;
}

ExclusionSet default_excluded_dir_names() {
  ExclusionSet set;
  for (auto name : kEverywhere) set.insert(std::string(name));
  for (const auto& [name, marks] : kWhere) set.insert_where(std::string(name), marks);
  return set;
}

std::string normalize_rel_path(std::string_view entry) {
  std::string_view s = trim_unicode(entry);
  while (s.substr(0, 2) == "./") s.remove_prefix(2);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  // "./docs/api/" becomes "docs/api". An entry such as "/" or "./" is reduced to nothing, and
  // inserting that empty text makes the set exclude every path.
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

ExclusionSet build_exclusion_set(const std::filesystem::path& root,
                                 const std::vector<std::string>& excluded_paths) {
  ExclusionSet set = default_excluded_dir_names();
  // Comes after the defaults so that `insert` can turn a place-dependent default into an
  // unconditional one.
  for (const auto& item : excluded_paths) set.insert(normalize_rel_path(item));
  std::string text;
  try {
    // Never read through a link out of the project.
    ContainedFolder project(root);
    UniqueFd file = project.open_regular(".quorvelignore");
    if (!file) return set;
    text = read_open_file(file.get(), ".quorvelignore", kMaxOpenFileBytes);
  } catch (...) {
    // A failure to open or read the file is not an error for the caller: the defaults and
    // `excluded_paths` still hold.
    return set;
  }
  // One invalid byte drops the whole file, not just its line.
  if (!is_valid_utf8(text)) return set;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim_unicode(std::string_view(text).substr(start, end - start));
    // Skipping blank lines is essential, since an empty entry would exclude the entire project.
    if (!line.empty() && line.front() != '#') set.insert(normalize_rel_path(line));
    start = end + 1;
  }
  return set;
}

// Compares component by component, so "/work/app2" is not taken to lie under "/work/app". A path
// outside the root counts as excluded, and the root itself is not, unless the set holds the empty
// entry.
bool is_excluded_path(const std::filesystem::path& path, const std::filesystem::path& root,
                      const ExclusionSet& set) {
  std::string p = path.string(), r = root.string();
  // Absolute and relative paths never share a prefix.
  if (!p.empty() && !r.empty() && (p.front() == '/') != (r.front() == '/')) return true;
  auto pc = components(p), rc = components(r);
  if (pc.size() < rc.size()) return true;
  std::string rel;
  std::filesystem::path folder = root;
  for (size_t i = 0; i < pc.size(); ++i) {
    if (i < rc.size()) {
      if (pc[i] != rc[i]) return true;
      continue;
    }
    // The folder is listed only for names whose exclusion hangs on their siblings, which spares a
    // disk read for the other components.
    if (set.depends_on_place(pc[i])) {
      std::vector<std::string> names;
      std::error_code ec;
      // Listing errors do not throw; the marks then come from the names read so far, possibly
      // none, and the place-dependent rule may not apply.
      for (auto it = std::filesystem::directory_iterator(folder, ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
      }
      if (set.excludes_child(pc[i], pc[i], FolderMarks::of(names))) return true;
    }
    // Moves down only after the check, because the marks must come from the component's parent.
    folder /= std::string(pc[i]);
    if (!rel.empty()) rel += '/';
    rel.append(pc[i]);
  }
  // The loop tested only place-dependent components, and each alone. Ordinary names and entries
  // with several components are matched here against the full relative path.
  return set.excludes_relative(rel);
}

// These names are skipped wherever they stand, with no look at neighbouring build files: "bin",
// "build" and "target" are unconditional here, unlike in the default exclusion set.
TextSet incremental_skip_dirs() {
  TextSet set;
  for (auto name : {"node_modules", ".git", "target", "dist", "build", "vendor", ".idea", ".vscode",
                    "__pycache__", ".next", ".nuxt", "bin", "obj", ".quorvel"}) {
    set.insert(name);
  }
  return set;
}

}  // namespace qv
