/*
 * Derives a short portrait of a project from its root folder: technology labels, an indented
 * folder tree, dependency names, core folders and files, and a text summary. The functions keep no
 * state between calls. Manifests are read through one helper that turns a failure into "no text",
 * so a missing or broken manifest adds nothing and the next source is tried. The tree applies the
 * same exclusion rules as the walks, while the functions that pick modules and files or write the
 * summary touch no disk and work only on what the caller hands them.
 */
#include "services/scanner/project_shape.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "common/contained_folder.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "common/text.h"
#include "services/scanner/source_text.h"
#include "services/scanner/walk.h"

namespace qv {
namespace fs = std::filesystem;

namespace {


// Lower-cases the letters of UTF-8 text that have a simple lower-case form in
// the ranges a search for ASCII words can care about; other text is kept.
std::string lower_text(std::string_view s) {
  // Only ASCII letters change, which is enough for the suffixes and the one word looked up below.
  return ascii_lower(s);
}

// Follows links and ignores the kind: a folder counts as present, which the "src/device" test
// needs, and a link that leads nowhere counts as absent.
bool path_exists(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The text of a file directly in the root when it can be read, is UTF-8 and
// lies inside the project (a link out of it is never read through).
std::optional<std::string> read_utf8(const fs::path& root, const char* name) {
  // The catch-all makes a root that cannot be opened or a failed read look the same as a missing
  // file, so callers handle one case only.
  try {
    ContainedFolder project(root);
    UniqueFd file = project.open_regular(name);
    if (!file) return std::nullopt;
    // Reads from the descriptor just opened, not from the path again, so the file that passed the
    // containment check is the one whose bytes are returned.
    std::string bytes = read_open_file(file.get(), name, kMaxOpenFileBytes);
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
  } catch (...) {
    return std::nullopt;
  }
}


// The last component as a plain name, or "" when there is none.
std::string last_name_of(const fs::path& root) {
  std::string s = root.string();
  std::string last;
  size_t start = 0;
  // Keeps the last usable component, so trailing separators do no harm: "/a/b/./" gives "b". The
  // bound is inclusive so that an empty rest is handled too; the step past the end then stops the
  // loop.
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string_view part(s.data() + start, end - start);
    if (!part.empty() && part != ".") last = std::string(part);
    start = end + 1;
  }
  // ".." is let through by the loop on purpose of this test: "/a/.." names no folder by its text
  // and gives "", not "a".
  if (last == ".." || !is_valid_utf8(last)) return "";
  return last;
}

// Names of a folder's entries with the kind the listing gives them (DT_*), in
// listing order; empty when it cannot be read.
std::vector<std::pair<std::string, unsigned char>> list_entries(const fs::path& dir) {
  std::vector<std::pair<std::string, unsigned char>> entries;
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return entries;
  while (dirent* e = readdir(d.get())) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    // The kind may be DT_UNKNOWN, as some file systems do not report it; a caller that needs
    // certainty must ask for the status itself.
    entries.emplace_back(n, e->d_type);
  }
  return entries;
}

// Lists `dir` (at `depth`) below its line. Folders reached through a link are
// entered only when the link leads to a folder inside the project.
void list_tree(const std::string& real_root, const fs::path& dir, const std::string& rel, int depth,
               const ExclusionSet& set, std::vector<std::string>& lines) {
  // Levels count from 1 for the root's own entries. The depth test in the loop below already stops
  // the descent at level 3, so this is a second bound for other starting values.
  if (depth > 3) return;
  std::vector<std::pair<std::string, unsigned char>> all = list_entries(dir);
  FolderMarks marks;
  // All names are read before one is tested, because a build file may be listed after the folder
  // it speaks of: "bin" can come before "App.sln".
  for (const auto& entry : all) marks.add(entry.first);
  std::vector<std::pair<std::string, unsigned char>> kept;
  for (auto& entry : all) {
    const std::string& name = entry.first;
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    if (set.excludes_child(child_rel, name, marks) || !is_valid_utf8(name)) continue;
    kept.push_back(std::move(entry));
  }
  // The listing order depends on the file system; sorting by name bytes makes the tree repeatable,
  // with files and folders mixed.
  std::sort(kept.begin(), kept.end());
  for (const auto& [name, type] : kept) {
    // Two spaces a level: the root's entries get two, the third level six. The line is added
    // before the kind is settled, so a link whose target is not entered still shows its name.
    lines.push_back(std::string(2 * depth, ' ') + name);
    // Nothing is listed below the last level; a folder (not a link to one)
    // or a file, as the listing tells, needs no status of its own.
    if (depth == 3 || (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)) continue;
    fs::path child = dir / name;
    // A link or an entry of unknown kind needs stat to learn whether it leads to a folder. Then
    // lstat tells a real folder from a link, as only a link can lead out of the project. A link
    // back to a parent folder cannot recurse without end, since the depth bounds it.
    if (type != DT_DIR) {
      struct stat st;
      if (stat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      struct stat lst;
      if (lstat(child.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
          !resolves_inside(child.string(), real_root)) {
        continue;
      }
    }
    list_tree(real_root, child, rel.empty() ? name : rel + "/" + name, depth + 1, set, lines);
  }
}

// Lines of a manifest: split at '\n' (a '\r' before it dropped), trimmed.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    out.push_back(trim_unicode(line));
    start = end + 1;
  }
  return out;
}

// The pieces are views into `s`. Each pass takes the text up to the next white space and steps
// over that one character; in a run of spaces the text is empty and not stored, so "a  b" gives
// two pieces.
std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    // Pieces end at runs of white space (the manifests' lines are trimmed UTF-8).
    while (j < s.size()) {
      size_t k = j;
      if (is_unicode_white_space(next_code_point(s, k))) break;
      j = k;
    }
    if (j > i) out.push_back(s.substr(i, j - i));
    if (j >= s.size()) break;
    size_t k = j;
    next_code_point(s, k);
    i = k;
  }
  return out;
}

}  // namespace

// May be empty, for "/" or a path ending in ".."; the caller must be ready for that.
std::string folder_display_name(const fs::path& root) {
  return last_name_of(root);
}

std::vector<std::string> detect_tech_stack(const fs::path& root) {
  std::vector<std::string> labels;
  if (path_exists(root / "package.json")) {
    labels.push_back("Node.js");
    if (auto text = read_utf8(root, "package.json")) {
      // Searched in the raw text, so a package.json that does not parse still counts. The quotes
      // are part of the word: "react-dom" alone does not give React.
      const std::pair<const char*, const char*> words[] = {{"\"react\"", "React"},
                                                           {"\"vue\"", "Vue"},
                                                           {"\"typescript\"", "TypeScript"},
                                                           {"\"@tauri-apps/api\"", "Tauri"}};
      for (const auto& [word, label] : words) {
        if (text->find(word) != std::string::npos) labels.push_back(label);
      }
    }
  }
  if (path_exists(root / "tsconfig.json")) labels.push_back("TypeScript");
  if (path_exists(root / "Cargo.toml")) labels.push_back("Rust");
  if (path_exists(root / "go.mod")) labels.push_back("Go");
  if (path_exists(root / "pyproject.toml") || path_exists(root / "requirements.txt"))
    labels.push_back("Python");
  if (path_exists(root / "pom.xml")) labels.push_back("Maven");
  if (path_exists(root / "build.gradle") || path_exists(root / "build.gradle.kts"))
    labels.push_back("Gradle");
  if (path_exists(root / "pubspec.yaml")) labels.push_back("Dart");
  if (path_exists(root / "Gemfile")) labels.push_back("Ruby");
  if (path_exists(root / "composer.json")) labels.push_back("PHP");
  if (path_exists(root / "Package.swift") || path_exists(root / "Podfile"))
    labels.push_back("Swift");
  if (path_exists(root / "CMakeLists.txt")) labels.push_back("CMake");
  // These file names are not fixed, so the root's entries are listed and compared by suffix in any
  // letter case. One match is enough.
  for (const auto& entry : list_entries(root)) {
    std::string lower = lower_text(utf8_lossy(entry.first));
    if (ends_with(lower, ".sln") || ends_with(lower, ".csproj")) {
      labels.push_back("C#");
      break;
    }
  }
  if (path_exists(root / "Makefile")) labels.push_back("Make");
  if (path_exists(root / "src/device")) labels.push_back("CUDA");
  if (auto text = read_utf8(root, "README.md")) {
    if (lower_text(*text).find("nccl") != std::string::npos) labels.push_back("NCCL");
  }
  // A label can be added twice, TypeScript by package.json and by tsconfig.json. std::unique drops
  // only equal neighbours, so the sort must come first; the answer is in byte order, not in order
  // of detection.
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

std::string build_directory_tree(const fs::path& root, const ExclusionSet& set) {
  std::string label = last_name_of(root);
  std::vector<std::string> lines{label.empty() ? "project" : label};
  // A set that excludes the root itself leaves only the label line. The resolved root is passed
  // along for the test of links, while the listing goes on with the path as given.
  if (!set.excludes_relative("")) list_tree(real_folder(root.string()), root, "", 1, set, lines);
  return join_lines(lines);
}

std::vector<std::string> select_core_modules(const std::map<std::string, uint32_t>& counts) {
  static const std::string_view kExcluded[] = {
      "doc",    "obj",    "dist",   "docs",    "Pods",       "build",       ".idea",
      "target", "public", "assets", ".gradle", ".dart_tool", "__pycache__", "node_modules"};
  std::vector<std::string> modules;
  for (const auto& [name, count] : counts) {
    // A folder needs a count of at least 3: with "app" at 2 and "src" at 3, only "src" stays.
    if (count < 3) continue;
    if (std::find(std::begin(kExcluded), std::end(kExcluded), name) != std::end(kExcluded))
      continue;
    modules.push_back(name);
  }
  return modules;  // a std::map is already in byte order
}

// Manifests are tried in a fixed order and share one limit of 12: if package.json gives 10 names,
// the later ones can add two. A name found twice is kept once, at its first place.
std::vector<std::string> collect_dependency_names(const fs::path& root) {
  constexpr size_t kMax = 12;
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    if (names.size() >= kMax) return;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };

  if (auto text = read_utf8(root, "package.json"); text && !starts_with(*text, "\xEF\xBB\xBF")) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so adds
    // nothing.
    Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_object() && doc.contains("dependencies") && doc["dependencies"].is_object()) {
      size_t taken = 0;
      for (const auto& [key, value] : doc["dependencies"].items()) {
        if (taken++ == kMax) break;
        add(key);
      }
    }
  }

  if (names.size() < kMax) {
    if (auto text = read_utf8(root, "Cargo.toml")) {
      bool in_deps = false;
      for (std::string_view line : trimmed_lines(*text)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
          // Every header line sets the state anew, so "[dev-dependencies]" after "[dependencies]"
          // ends the gathering until another wanted header comes.
          in_deps = line == "[dependencies]" || line == "[workspace.dependencies]";
          continue;
        }
        if (!in_deps || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = trim_unicode(line.substr(0, eq));
        if (!name.empty()) add(name);
      }
    }
  }

  if (names.size() < kMax) {
    if (auto text = read_utf8(root, "go.mod")) {
      for (std::string_view line : trimmed_lines(*text)) {
        // A single-line "require path version" gives its second piece. The line that opens a
        // group, "require (", holds no name and is skipped; the group's own lines are recognised
        // below by their host.
        if (line.size() >= 8 && starts_with(line, "require ")) {
          if (line.find('(') != std::string_view::npos) continue;
          auto pieces = split_white(line);
          if (pieces.size() >= 2) add(pieces[1]);
        } else if (line.size() >= 11 &&
                   (starts_with(line, "github.com/") || starts_with(line, "golang.org/"))) {
          // The line is trimmed and not empty, so a first piece exists: "golang.org/x/net v0.1.0"
          // gives "golang.org/x/net".
          add(split_white(line)[0]);
        }
      }
    }
  }

  if (names.size() < kMax) {
    if (auto text = read_utf8(root, "requirements.txt")) {
      for (std::string_view line : trimmed_lines(*text)) {
        if (line.empty() || line.front() == '#') continue;
        // Cuts at the first version or marker sign: "requests>=2.0" gives "requests". Without such
        // a sign, npos makes substr take the whole line.
        size_t cut = line.find_first_of(";<=>~");
        std::string_view name = trim_unicode(line.substr(0, cut));
        if (!name.empty()) add(name);
      }
    }
  }
  return names;
}

std::string build_dependency_summary(const std::vector<std::string>& dependencies,
                                     const std::vector<std::string>& core_modules,
                                     const std::vector<std::string>& entry_files,
                                     const std::vector<LanguageStat>& languages) {
  auto joined = [](const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
      if (!out.empty()) out += ", ";
      out += item;
    }
    return out;
  };
  std::vector<std::string> lines;
  // Without dependencies this line is left out, whereas modules and entry files get a line that
  // says there are none.
  if (!dependencies.empty()) lines.push_back("核心第三方依赖: " + joined(dependencies));
  lines.push_back("核心模块: " + (core_modules.empty() ? std::string("无") : joined(core_modules)));
  lines.push_back("入口文件: " + (entry_files.empty() ? std::string("无") : joined(entry_files)));
  lines.push_back("语言分布:");
  // Takes the first five as they come; nothing is sorted here, so the caller's order decides which
  // languages appear.
  for (size_t i = 0; i < languages.size() && i < 5; ++i) {
    lines.push_back("- " + languages[i].language + ": " + std::to_string(languages[i].file_count) +
                    " 文件, " + std::to_string(languages[i].line_count) + " 行");
  }
  return join_lines(lines);
}

std::vector<FileSummary> select_core_files(const std::vector<CoreFileCandidate>& pool,
                                           const std::vector<std::string>& entry_files) {
  constexpr size_t kMax = 8;
  // Pointers into `pool`, so no text is copied while choosing, and a file already taken is
  // recognised by its address.
  std::vector<const CoreFileCandidate*> selected;
  // Entry files go first and skip the path filter below, so one under "tests/" is still chosen.
  // Their order is that of the pool, not of `entry_files`.
  for (const auto& c : pool) {
    if (std::find(entry_files.begin(), entry_files.end(), c.path) != entry_files.end()) {
      selected.push_back(&c);
    }
  }
  for (const auto& c : pool) {
    if (selected.size() >= kMax) break;
    if (std::find(selected.begin(), selected.end(), &c) != selected.end()) continue;
    if (c.path.find("test") != std::string::npos || c.path.find("spec") != std::string::npos ||
        c.path.find(".d.ts") != std::string::npos) {
      continue;
    }
    selected.push_back(&c);
  }
  // The first pass has no limit: ten matching entry files are cut to eight here.
  if (selected.size() > kMax) selected.resize(kMax);
  std::vector<FileSummary> out;
  for (const auto* c : selected)
    out.push_back({c->path, c->line_count, build_file_preview(c->text)});
  return out;
}

std::string build_file_preview(const std::string& text) {
  constexpr size_t kLines = 36;
  std::vector<std::string> lines = split_lines(text);
  const size_t n = lines.size();
  if (n <= kLines) return join_lines(lines);

  static const std::string_view kDeclarations[] = {
      "pub struct ", "struct ",      "pub enum ",     "enum ",
      "pub class ",  "class ",       "export class ", "export interface ",
      "interface ",  "export type ", "type ",         "export default ",
      "pub fn ",     "fn ",          "def ",          "func "};
  static const std::string_view kImports[] = {"import ",  "from ",    "export * from ", "use ",
                                              "package ", "require(", "using "};
  // Index of the first line shown. 0 also means that nothing has been found yet, so the text then
  // starts at its top.
  size_t s = 0;
  bool in_block = false;
  // Looks for a declaration in the first 80 lines only. The first line of other code is remembered
  // as a fallback, but the search goes on: with a constant at index 5 and a struct at index 20,
  // the preview starts at 20; without the struct, at 5.
  for (size_t i = 0; i < std::min<size_t>(n, 80); ++i) {
    std::string_view t = trim_unicode(lines[i]);
    if (in_block || starts_with(t, "/*")) {
      // The state carries over to the next line until one holds the closing mark. The line with
      // that mark is skipped as a whole.
      in_block = t.find("*/") == std::string_view::npos;
      continue;
    }
    if (t.empty() || starts_with(t, "//")) continue;
    if (starts_with(t, "#") && !starts_with(t, "#define")) continue;
    if (starts_with(t, "*")) continue;
    std::string lower = ascii_lower(t);
    bool declaration = false;
    for (auto d : kDeclarations) declaration = declaration || starts_with(lower, d);
    if (declaration) {
      s = i;
      break;
    }
    bool import = false;
    for (auto p : kImports) import = import || starts_with(t, p);
    if (import) continue;
    // Set once, so later plain lines do not move the start; only a declaration can.
    if (s == 0) s = i;
  }
  std::vector<std::string> out;
  // `s` counts from zero, so it equals the number of lines left out. This note comes on top of the
  // 36 lines.
  if (s > 0) out.push_back("// ... (已略去前 " + std::to_string(s) + " 行头部注释/依赖引用)");
  // The window is cut at the end of the text: with 40 lines and a start at 30, ten are shown.
  for (size_t i = s; i < std::min(n, s + kLines); ++i) out.push_back(lines[i]);
  return join_lines(out);
}

}  // namespace qv
