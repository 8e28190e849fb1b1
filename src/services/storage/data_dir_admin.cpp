#include "services/storage/data_dir_admin.h"

#include <system_error>
#include <vector>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "services/storage/data_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

AppError entry_error(const std::error_code& ec, const fs::path& where) {
  return AppError::io(AppError::io(ec).detail() + ": " + path_text(where));
}

void make_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
}

void make_folder_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
}

// The path with links resolved as far as it exists, as plain components
// (no trailing separator, no "." or ".." left).
std::vector<std::string> resolved_components(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(p, ec);
  if (ec) full = p.lexically_normal();
  std::vector<std::string> out;
  for (const auto& part : full) {
    if (!part.empty() && part != "/" && part != ".") out.push_back(part.native());
  }
  return out;
}

bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
  if (prefix.size() > whole.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return false;
  }
  return true;
}

// True when either folder lies inside the other (or they are the same).
bool nested(const fs::path& a, const fs::path& b) {
  auto ca = resolved_components(a);
  auto cb = resolved_components(b);
  return starts_with(ca, cb) || starts_with(cb, ca);
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

uint64_t count_books(const fs::path& books) {
  uint64_t count = 0;
  std::error_code ec;
  fs::directory_iterator groups(books, ec);
  if (ec) return 0;
  for (auto it = fs::begin(groups); it != fs::end(groups); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
    std::error_code gec;
    fs::directory_iterator entries(it->path(), gec);
    if (gec) continue;
    for (auto e = fs::begin(entries); e != fs::end(entries); e.increment(gec)) {
      if (gec) break;
      if (exists_no_follow(e->path() / "meta.json")) ++count;
    }
  }
  return count;
}

void copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) {
    fs::create_directories(target, ec);
    if (ec) throw entry_error(ec, target);
  }
  fs::directory_iterator it(source, ec);
  if (ec) throw entry_error(ec, source);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw entry_error(ec, source);
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    fs::file_status st = fs::symlink_status(from, ec);
    if (ec) throw entry_error(ec, from);
    fs::file_status dest = fs::symlink_status(to, ec);
    ec.clear();
    if (fs::is_directory(st)) {
      copy_dir_recursive(from, to);
    } else if (fs::is_symlink(st) || fs::is_regular_file(st)) {
      // Never write through a link that already stands at the destination,
      // and never replace a folder with a file.
      if (fs::is_directory(dest)) {
        throw entry_error(std::make_error_code(std::errc::is_a_directory), to);
      }
      if (fs::is_symlink(dest) || (fs::is_symlink(st) && fs::exists(dest))) {
        fs::remove(to, ec);
        if (ec) throw entry_error(ec, to);
      }
      if (fs::is_symlink(st)) {
        fs::copy_symlink(from, to, ec);
      } else {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      }
      if (ec) throw entry_error(ec, from);
    }
    // Sockets, pipes and devices are not book data and are left behind.
  }
}

DataDirInfo data_dir_info() {
  fs::path current = data_dir();
  fs::path def = default_data_dir();
  DataDirInfo info;
  info.current_data_dir = path_text(current);
  info.default_data_dir = path_text(def);
  if (auto chosen = read_data_dir_override(def)) {
    std::error_code ec;
    info.is_custom = fs::exists(fs::path(*chosen), ec);
  }
  fs::path books = books_dir();
  fs::path exports = default_exports_dir();
  fs::path projects = current / "projects";
  info.books_dir = path_text(books);
  info.exports_dir = path_text(exports);
  info.projects_dir = path_text(projects);
  make_folder_quietly(books);
  make_folder_quietly(exports);
  make_folder_quietly(projects);
  info.existing_books_count_in_default = count_books(def / "books");
  info.current_books_count = count_books(books);
  return info;
}

nlohmann::ordered_json data_dir_info_to_json(const DataDirInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["currentDataDir"] = info.current_data_dir;
  j["isCustom"] = info.is_custom;
  j["defaultDataDir"] = info.default_data_dir;
  j["booksDir"] = info.books_dir;
  j["exportsDir"] = info.exports_dir;
  j["projectsDir"] = info.projects_dir;
  j["existingBooksCountInDefault"] = info.existing_books_count_in_default;
  j["currentBooksCount"] = info.current_books_count;
  return j;
}

DataDirInfo set_data_directory(const std::string& directory, bool migrate_existing) {
  std::string trimmed(trim_unicode(directory));
  if (trimmed.empty()) throw AppError::message("数据目录路径不能为空。");
  if (!is_absolute_path(trimmed)) throw AppError::message("数据目录必须是有效的绝对路径。");
  const fs::path target(trimmed);

  // What would be copied, checked before anything is created: a copy whose
  // target lies inside its own source (or the reverse) would feed on itself.
  std::vector<std::pair<fs::path, fs::path>> copies;
  if (migrate_existing) {
    fs::path current;
    try {
      current = data_dir();
    } catch (const AppError& e) {
      // The folder in force is an override that can no longer be created: it
      // holds nothing to migrate, so the move goes on without a copy.
      if (e.kind() != AppError::Kind::Io) throw;
    }
    if (!current.empty() && resolved_components(current) != resolved_components(target)) {
      for (const char* name : {"books", "projects"}) {
        fs::path from = current / name;
        std::error_code ec;
        if (!fs::is_directory(from, ec)) continue;
        if (nested(from, target / name)) {
          throw AppError::message("新数据目录不能位于当前数据目录的 " + std::string(name) +
                                  " 文件夹之内，也不能包含它。");
        }
        copies.emplace_back(from, target / name);
      }
    }
  }

  make_folder(target);
  for (const char* name : {"books", "exports", "projects"}) make_folder(target / name);

  // Any failed copy ends the change: the override is not written, so the
  // current folder stays in force and nothing is lost.
  for (const auto& [from, to] : copies) copy_dir_recursive(from, to);

  fs::path def = default_data_dir();
  make_folder(def);
  write_file_atomic(def / "data_dir_override.txt", trimmed);
  return data_dir_info();
}

DataDirInfo reset_data_directory() {
  fs::path def = default_data_dir();
  std::error_code ec;
  fs::remove(def / "data_dir_override.txt", ec);
  return data_dir_info();
}

}  // namespace qv
