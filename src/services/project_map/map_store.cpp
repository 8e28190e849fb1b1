#include "services/project_map/map_store.h"

#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/storage/data_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// The book folder a `bookPath` names, or nothing when it names none (outside
// the books folder, missing, a file) or the data directory is unknown.
std::optional<fs::path> book_folder(const std::optional<std::string>& book_path) {
  if (!book_path) return std::nullopt;
  try {
    return resolve_book_dir(*book_path);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// "2026-03-08T10-00-00Z" for the current second.
std::string aside_stamp() {
  std::string stamp = now_rfc3339().substr(0, 19);
  for (char& c : stamp) {
    if (c == ':') c = '-';
  }
  return stamp + "Z";
}

void move_aside(const fs::path& path) {
  const std::string base = path.filename().string() + ".unreadable-" + aside_stamp();
  fs::path target = path.parent_path() / base;
  for (int n = 2; fs::exists(fs::symlink_status(target)); ++n) {
    target = path.parent_path() / (base + "-" + std::to_string(n));
  }
  std::error_code ec;
  fs::rename(path, target, ec);
  if (ec) throw AppError::io(ec);
}

}  // namespace

fs::path project_map_dir(std::string_view source_path) {
  return data_dir() / "projects" / sha256_hex(source_path);
}

fs::path project_map_path(std::string_view source_path) {
  fs::path dir = project_map_dir(source_path);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
  return dir / kProjectMapFile;
}

std::optional<ProjectMap> read_stored_project_map(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return read_project_map_file(path);
}

void write_built_project_map(const fs::path& path, const ProjectMap& map) {
  // The text is made first, so a map that cannot be written moves nothing.
  write_built_project_map_text(path, project_map_to_pretty_text(map));
}

void write_built_project_map_text(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec &&
      !read_project_map_file(path)) {
    move_aside(path);
  }
  write_file_atomic(path, text);
}

ProjectMap load_project_map_for_source(std::string_view source_path,
                                       const std::optional<std::string>& book_path) {
  if (auto book = book_folder(book_path)) {
    auto map = read_stored_project_map(*book / kProjectMapFile);
    if (map && !map->modules.empty()) return std::move(*map);
  }
  auto map = read_stored_project_map(project_map_dir(source_path) / kProjectMapFile);
  if (!map) throw AppError::message("项目地图尚未生成。请使用 AI 生成项目地图。");
  return std::move(*map);
}

void save_project_map(std::string_view source_path, const std::optional<std::string>& book_path,
                      const ProjectMap& map) {
  write_project_map_file(project_map_path(source_path), map);
  if (auto book = book_folder(book_path)) write_project_map_file(*book / kProjectMapFile, map);
}

}  // namespace qv
