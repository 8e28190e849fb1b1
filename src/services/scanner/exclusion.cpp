#include "services/scanner/exclusion.h"

#include "common/fs_io.h"
#include "common/text.h"

namespace qv {
namespace {

constexpr std::string_view kDefaultNames[] = {
    ".git",         "node_modules", "dist",          "build",     "target",      ".quorvel",
    ".quorvelant",  "coverage",     ".next",         ".nuxt",     ".output",     "vendor",
    "__pycache__",  ".gradle",      ".dart_tool",    "Pods",      ".idea",       "obj",
    "bin",          "Bin",          "lib",           "Lib",       "tools",       "Tools",
    "Help",         "help",         "Documentation", "External",  "third_party", "ThirdParty",
    "packages",     "Packages",     "Win64",         "win64",     "x64",         "X64",
    "arm64",        "ARM64",        "Debug",         "Release",   "Retail",      "retail",
    "Intermediate", "Generated",    ".vs",           "redist",    "Redist",      "Derived",
    "derived",      "Catalogs",     "catalogs",      "OneCoreUAP"};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Splits on '/', dropping empty and "." components.
std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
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

void ExclusionSet::insert(std::string entry) {
  if (entries_.count(entry)) return;
  if (entry.empty()) {
    has_empty_ = true;
  } else {
    by_last_byte_[static_cast<unsigned char>(entry.back())].push_back(entry);
  }
  entries_.insert(std::move(entry));
}

bool ExclusionSet::excludes_relative(std::string_view rel) const {
  // Every text ends with the empty entry, the root's included.
  if (has_empty_) return true;
  std::string lossy;
  std::string_view text = rel;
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
    if (!part.empty() && part != "." && contains(part)) return true;
    // An entry followed by '/' at the start of the text.
    if (end < text.size() && contains(text.substr(0, end))) return true;
    start = end + 1;
  }
  if (text.empty()) return false;
  // Equality is a special case of the suffix test.
  for (const auto& e : by_last_byte_[static_cast<unsigned char>(text.back())]) {
    if (ends_with(text, e)) return true;
  }
  return false;
}

ExclusionSet default_excluded_dir_names() {
  ExclusionSet set;
  for (auto name : kDefaultNames) set.insert(std::string(name));
  return set;
}

std::string normalize_rel_path(std::string_view entry) {
  std::string_view s = trim_unicode(entry);
  while (s.substr(0, 2) == "./") s.remove_prefix(2);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

ExclusionSet build_exclusion_set(const std::filesystem::path& root,
                                 const std::vector<std::string>& excluded_paths) {
  ExclusionSet set = default_excluded_dir_names();
  for (const auto& item : excluded_paths) set.insert(normalize_rel_path(item));
  std::string text;
  try {
    text = read_file_bytes(root / ".quorvelignore");
  } catch (...) {
    return set;
  }
  if (!is_valid_utf8(text)) return set;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim_unicode(std::string_view(text).substr(start, end - start));
    if (!line.empty() && line.front() != '#') set.insert(normalize_rel_path(line));
    start = end + 1;
  }
  return set;
}

bool is_excluded_path(const std::filesystem::path& path, const std::filesystem::path& root,
                      const ExclusionSet& set) {
  std::string p = path.string(), r = root.string();
  // Absolute and relative paths never share a prefix.
  if (!p.empty() && !r.empty() && (p.front() == '/') != (r.front() == '/')) return true;
  auto pc = components(p), rc = components(r);
  if (pc.size() < rc.size()) return true;
  std::string rel;
  for (size_t i = 0; i < pc.size(); ++i) {
    if (i < rc.size()) {
      if (pc[i] != rc[i]) return true;
      continue;
    }
    if (!rel.empty()) rel += '/';
    rel.append(pc[i]);
  }
  return set.excludes_relative(rel);
}

TextSet incremental_skip_dirs() {
  TextSet set;
  for (auto name : {"node_modules", ".git", "target", "dist", "build", "vendor", ".idea", ".vscode",
                    "__pycache__", ".next", ".nuxt", "bin", "obj", ".quorvel"}) {
    set.insert(name);
  }
  return set;
}

}  // namespace qv
