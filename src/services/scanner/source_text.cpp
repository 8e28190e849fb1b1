#include "services/scanner/source_text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name searched for: the last component of the normalised path, or the
// whole text when there is none.
std::string wanted_name(const std::string& normalized) {
  std::string_view last;
  size_t start = 0;
  bool found = false;
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    std::string_view part(normalized.data() + start, end - start);
    if (!part.empty() && part != ".") {
      last = part;
      found = true;
    }
    start = end + 1;
  }
  if (!found || last == "..") return normalized;
  return std::string(last);
}

// True when the path would leave the project: absolute, with a ".."
// component, or cut short by a NUL where the system reads it.
bool leaves_root(const std::string& normalized) {
  if (!normalized.empty() && normalized.front() == '/') return true;
  if (normalized.find('\0') != std::string::npos) return true;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    if (std::string_view(normalized.data() + start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// True when `path`, with its links resolved, lies inside `real_root`.
bool stays_inside(const fs::path& path, const fs::path& real_root) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = real_root.begin();
  auto p = real.begin();
  for (; r != real_root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == real.end() || *p != *r) return false;
  }
  return true;
}

std::string relative_text(const fs::path& found, const fs::path& root) {
  std::string f = found.string();
  std::string r = root.string();
  std::string rel = f.compare(0, r.size(), r) == 0 ? f.substr(r.size()) : f;
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  return rel;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::string normalize_source_path(std::string_view rel) {
  std::string s(trim_unicode(rel));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  size_t start = 0;
  while (s.compare(start, 2, "./") == 0) start += 2;
  return s.substr(start);
}

namespace {

// Visits every file below `dir` in the search's order (depth first, listing
// order, "target", ".git" and "node_modules" and links to folders not
// entered) with its path and name.
template <class Visit>
void visit_files(const fs::path& dir, Visit&& visit) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) {
    throw AppError::message("Failed to read directory " + dir.string() + ": " +
                            os_error_description(errno));
  }
  for (;;) {
    errno = 0;
    dirent* e = readdir(d.get());
    if (!e) {
      if (errno != 0) {
        throw AppError::message("Failed to read directory entry in " + dir.string() + ": " +
                                os_error_description(errno));
      }
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    fs::path full = dir / std::string(name);
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) {
      if (name == "target" || name == ".git" || name == "node_modules") continue;
      visit_files(full, visit);
      continue;
    }
    if (is_valid_utf8(name)) visit(std::move(full), name);
  }
}

}  // namespace

void find_files_by_name(const fs::path& dir, std::string_view wanted, std::vector<fs::path>& out) {
  visit_files(dir, [&](fs::path full, std::string_view name) {
    if (ascii_equal_ignore_case(name, wanted)) out.push_back(std::move(full));
  });
}

const std::vector<fs::path>& ProjectNameIndex::find(std::string_view wanted) {
  if (!built_) {
    built_ = true;
    try {
      visit_files(root_, [&](fs::path full, std::string_view name) {
        by_name_[ascii_lower(name)].push_back(std::move(full));
      });
    } catch (const AppError& e) {
      error_ = e;
      by_name_.clear();
    }
  }
  if (error_) throw *error_;
  static const std::vector<fs::path> kNone;
  auto it = by_name_.find(ascii_lower(wanted));
  return it == by_name_.end() ? kNone : it->second;
}

ResolvedSourceFile resolve_source_file(const fs::path& root, std::string_view rel,
                                       ProjectNameIndex* index) {
  auto not_found = [&] { return AppError::message("File not found: " + std::string(rel)); };
  std::string normalized = normalize_source_path(rel);
  // A path that would leave the project is never taken as written; like any
  // other path that names no file, it is looked for by its file name inside.
  const bool escapes = leaves_root(normalized);

  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) real_root.clear();
  auto inside = [&](const fs::path& p) { return !real_root.empty() && stays_inside(p, real_root); };

  fs::path direct = root / normalized;
  if (!escapes && fs::is_regular_file(direct, ec) && inside(direct)) {
    return {std::move(direct), normalized};
  }

  std::vector<fs::path> found;
  if (index) {
    found = index->find(wanted_name(normalized));
  } else {
    find_files_by_name(root, wanted_name(normalized), found);
  }
  std::vector<fs::path> matches;
  for (auto& f : found) {
    if (inside(f)) matches.push_back(std::move(f));
  }
  if (matches.empty()) throw not_found();
  if (matches.size() == 1) {
    std::string relative = relative_text(matches[0], root);
    return {std::move(matches[0]), std::move(relative)};
  }
  std::string list;
  for (const auto& m : matches) {
    if (!list.empty()) list += ", ";
    list += m.string();
  }
  throw AppError::message("Ambiguous file path: " + std::string(rel) + " (matches: " + list + ")");
}

std::string read_text_file(const fs::path& path) {
  return decode_text_bytes(read_file_bytes(path));
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string source_language_id(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kIds[] = {{"c", "c"},
                                                                           {"h", "c"},
                                                                           {"m", "objective-c"},
                                                                           {"mm", "objective-cpp"},
                                                                           {"cc", "cpp"},
                                                                           {"cu", "cpp"},
                                                                           {"hh", "cpp"},
                                                                           {"cpp", "cpp"},
                                                                           {"cxx", "cpp"},
                                                                           {"hpp", "cpp"},
                                                                           {"hxx", "cpp"},
                                                                           {"rs", "rust"},
                                                                           {"py", "python"},
                                                                           {"go", "go"},
                                                                           {"ts", "typescript"},
                                                                           {"tsx", "typescript"},
                                                                           {"js", "javascript"},
                                                                           {"jsx", "javascript"},
                                                                           {"mjs", "javascript"},
                                                                           {"cjs", "javascript"},
                                                                           {"cs", "csharp"},
                                                                           {"csx", "csharp"},
                                                                           {"kt", "kotlin"},
                                                                           {"kts", "kotlin"},
                                                                           {"rb", "ruby"},
                                                                           {"sc", "scala"},
                                                                           {"scala", "scala"},
                                                                           {"md", "markdown"},
                                                                           {"vue", "vue"},
                                                                           {"php", "php"},
                                                                           {"lua", "lua"},
                                                                           {"zig", "zig"},
                                                                           {"java", "java"},
                                                                           {"dart", "dart"},
                                                                           {"json", "json"},
                                                                           {"swift", "swift"},
                                                                           {"svelte", "svelte"}};
  auto ext = file_extension_lower(path);
  if (ext) {
    for (const auto& [e, id] : kIds) {
      if (e == *ext) return std::string(id);
    }
  }
  return "text";
}

}  // namespace qv
