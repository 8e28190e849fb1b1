/*
 * Checks the text of a path before the project folder is asked for it: both file functions turn a
 * failing path away first, one with an empty descriptor and the other with false, and leave the
 * lookup to ContainedFolder.
 */
#include "services/source_slice/project_files.h"

#include <sys/stat.h>

#include "common/app_error.h"
#include "common/text.h"

namespace qv {

bool is_plain_relative_path(std::string_view path) {
  std::string text(trim_unicode(path));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // A NUL would cut the path short where the system reads it.
  if (text.find('\0') != std::string::npos) return false;
  // Blank text passes as a path without components, while a leading slash fails.
  if (text.empty() || text.front() == '/') return text.empty();
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    size_t end = slash == std::string::npos ? text.size() : slash;
    // Whole components are compared, so a/../b fails but a..b passes.
    if (std::string_view(text).substr(start, end - start) == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

ContainedFolder open_project_folder(const std::string& source_path) {
  try {
    return ContainedFolder(source_path);
  } catch (const AppError&) {
    throw AppError::message("Not a directory: " + echoed(source_path));
  }
}

UniqueFd open_project_file(const ContainedFolder& project, std::string_view path) {
  if (!is_plain_relative_path(path)) return {};
  return project.open_regular(path);
}

bool is_project_file(const ContainedFolder& project, std::string_view path) {
  if (!is_plain_relative_path(path)) return false;
  int error = 0;
  UniqueFd fd = project.open(path, error, true);
  struct stat st {};
  // The type is read from the descriptor just opened, so it describes that entry and not one put
  // at the path later.
  return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qv
