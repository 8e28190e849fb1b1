#include "services/project_map/map_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "common/app_error.h"
#include "common/fs_io.h"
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

// Moves the entry `name` of the open folder `dirfd` aside, under a name not
// yet taken there.
void move_aside(int dirfd, const std::string& name) {
  const std::string base = name + ".unreadable-" + aside_stamp();
  std::string target = base;
  struct stat st {};
  for (int n = 2; ::fstatat(dirfd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n) {
    target = base + "-" + std::to_string(n);
  }
  if (::renameat(dirfd, name.c_str(), dirfd, target.c_str()) != 0) {
    throw AppError::io_errno(errno);
  }
}

// What stat tells of a regular file; two states are equal only when nothing
// has written to, replaced or renamed over the file in between.
struct FileState {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec written;
  struct timespec changed;
  bool operator==(const FileState& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           written.tv_sec == o.written.tv_sec && written.tv_nsec == o.written.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The state of the regular file `name` in the open folder `dirfd` (a link is
// not followed), or nothing.
std::optional<FileState> file_state(int dirfd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The map files this process wrote, each with its state right after the
// write: a file still in that state holds the map written, so a rebuild
// need not read it to know that it reads.
class WrittenMaps {
 public:
  bool holds(const fs::path& path, const FileState& state) {
    std::lock_guard lock(mu_);
    auto it = states_.find(path.string());
    return it != states_.end() && it->second == state;
  }
  void note(const fs::path& path, const FileState& state) {
    std::lock_guard lock(mu_);
    states_.insert_or_assign(path.string(), state);
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string, FileState> states_;
};

WrittenMaps& written_maps() {
  static WrittenMaps maps;
  return maps;
}

}  // namespace

fs::path project_map_dir(std::string_view source_path) {
  return project_data_dir(source_path);
}

fs::path project_map_path(std::string_view source_path) {
  return make_project_data_dir(source_path) / kProjectMapFile;
}

std::optional<ProjectMap> read_stored_project_map(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  return read_project_map_file(path);
}

void write_built_project_map(const fs::path& path, const ProjectMap& map) {
  // The text is made first, so a map that cannot be written moves nothing.
  write_built_project_map_text(path, project_map_to_pretty_text(map));
}

void write_built_project_map_text(const fs::path& path, const std::string& text) {
  // Everything through the folder's descriptor: a link standing for the file
  // is neither read, moved nor written through.
  fs::path dir = path.parent_path();
  UniqueFd folder = open_folder(dir.empty() ? fs::path(".") : dir);
  const std::string name = path.filename().string();
  std::optional<FileState> state = file_state(folder.get(), name);
  if (state && state->size > 0 && !written_maps().holds(path, *state) &&
      !read_project_map_file(path)) {
    move_aside(folder.get(), name);
  }
  write_file_atomic_at(folder.get(), name, text);
  if (std::optional<FileState> now = file_state(folder.get(), name)) {
    written_maps().note(path, *now);
  }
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
