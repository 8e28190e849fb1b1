/*
 * Works out the folders in which application data is kept. data_dir starts from the per-user
 * default, reads the override file there and settles on one of the two; the books, projects and
 * exports folders are built on its result. An unreadable, blank or relative override counts as
 * none, but a valid one whose folder cannot be made is an error.
 */
#include "services/storage/data_dir.h"

#include <optional>
#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/text.h"
#include "services/storage/user_dirs.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr const char* kProductFolder = "Quorvelant";
constexpr const char* kOverrideFile = "data_dir_override.txt";

fs::path create_folder(const fs::path& dir) {
  std::error_code ec;
  // An existing folder is no error here. The error_code form keeps std::filesystem from throwing
  // its own exception, so a failure reaches callers as AppError.
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
  return dir;
}

}  // namespace

fs::path default_data_dir() {
  auto base = user_data_home();
  if (!base) throw AppError::message("Unable to resolve app data directory");
  return *base / kProductFolder;
}

fs::path data_dir_override_file() {
  return default_data_dir() / kOverrideFile;
}

std::optional<std::string> read_data_dir_override(const fs::path& default_dir) {
  std::string text;
  try {
    text = read_file_utf8(default_dir / kOverrideFile);
  } catch (const AppError&) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || !is_absolute_path(trimmed)) return std::nullopt;
  // The view points into the local text, so it is copied before that goes away.
  return std::string(trimmed);
}

fs::path data_dir() {
  fs::path def = default_data_dir();
  auto chosen = read_data_dir_override(def);
  if (!chosen) return def;
  fs::path dir(*chosen);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
  return dir;
}

fs::path projects_dir() {
  fs::path dir = create_folder(data_dir() / "projects");
  seal_data_area(dir);
  return dir;
}

fs::path project_data_dir(std::string_view source_path) {
  fs::path root = data_dir() / "projects";
  seal_data_area(root);
  // The hash is a single fixed-length component, so slashes in the source path add no folder
  // levels. The texts /a and /a/ get different folders.
  return root / sha256_hex(source_path);
}

fs::path make_project_data_dir(std::string_view source_path) {
  // This creates and seals the root, which has to exist before it can be opened below.
  const fs::path root = projects_dir();
  const std::string name = sha256_hex(source_path);
  UniqueFd folder = open_folder(root);
  make_folder_at(folder.get(), name);
  return root / name;
}

fs::path books_dir() {
  return create_folder(data_dir() / "books");
}

void ensure_book_subdirs(const fs::path& book_dir) {
  for (const char* name : {"chapters", "assets", "exports", "notes"}) {
    // A missing book folder is created along the way, and after a failure the subfolders already
    // made stay.
    create_folder(book_dir / name);
  }
}

fs::path default_exports_dir() {
  fs::path dir = create_folder(data_dir() / "exports");
  seal_data_area(dir);
  return dir;
}

bool is_absolute_path(std::string_view text) {
  // A NUL would cut the path the system sees short of the one reported.
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string_view::npos;
}

std::string path_text(const fs::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace qv
