#include "services/source_slice/project_files.h"

#include <system_error>

#include "common/text.h"

namespace qv {

namespace fs = std::filesystem;

bool is_plain_relative_path(std::string_view path) {
  std::string text(trim_unicode(path));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // A NUL would cut the path short where the system reads it.
  if (text.find('\0') != std::string::npos) return false;
  if (text.empty() || text.front() == '/') return text.empty();
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    size_t end = slash == std::string::npos ? text.size() : slash;
    if (std::string_view(text).substr(start, end - start) == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

bool is_inside_folder(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return false;
  fs::path real_file = fs::canonical(file, ec);
  if (ec) return false;
  auto r = real_root.begin();
  auto f = real_file.begin();
  for (; r != real_root.end(); ++r, ++f) {
    if (r->empty()) continue;  // the empty last element of a root ending in '/'
    if (f == real_file.end() || *r != *f) return false;
  }
  return true;
}

fs::path project_regular_file(const fs::path& root, std::string_view path) {
  if (!is_plain_relative_path(path)) return {};
  fs::path file = root / fs::path(std::string(path));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || ec) return {};
  if (!is_inside_folder(root, file)) return {};
  return file;
}

}  // namespace qv
