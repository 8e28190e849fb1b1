#include "services/storage/data_dir_admin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string_view>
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
      if (!is_temporary_name(e->path().filename().native()) &&
          exists_no_follow(e->path() / "meta.json")) {
        ++count;
      }
    }
  }
  return count;
}

namespace {

AppError entry_errno(int err, const fs::path& where) {
  return AppError::io(AppError::io_errno(err).detail() + ": " + path_text(where));
}

// The names in the open folder `fd`, "." and ".." left out.
std::vector<std::string> entry_names(int fd, const fs::path& where) {
  int own = ::dup(fd);
  if (own < 0) throw entry_errno(errno, where);
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    const int err = errno;
    ::close(own);
    throw entry_errno(err, where);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> stream(dir, ::closedir);
  ::rewinddir(dir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) throw entry_errno(errno, where);
      return names;
    }
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

// The folder `name` of `parent`, made when missing. A link standing there is
// replaced by a real folder, so the copy never writes through it.
UniqueFd destination_folder(int parent, const std::string& name, const fs::path& where) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
      ::unlinkat(parent, name.c_str(), 0) != 0) {
    throw entry_errno(errno, where);
  }
  if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
    throw entry_errno(errno, where);
  }
  // Without following: a link put there meanwhile fails rather than leads out.
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw entry_errno(errno, where);
  return UniqueFd(fd);
}

// Copies the regular file `name` of `from` over the entry of that name in
// `to`. The destination is opened without following a link, and a link that
// stands there is removed first.
void copy_file_at(int from, int to, const std::string& name, const fs::path& source,
                  const fs::path& dest) {
  int in = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) throw entry_errno(errno, source);
  UniqueFd input(in);
  struct stat st {};
  if (::fstat(in, &st) != 0) throw entry_errno(errno, source);
  if (!S_ISREG(st.st_mode)) return;  // swapped for something else meanwhile
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int out = ::openat(to, name.c_str(), flags, st.st_mode & 0777);
  if (out < 0 && errno == ELOOP) {
    if (::unlinkat(to, name.c_str(), 0) != 0) throw entry_errno(errno, dest);
    out = ::openat(to, name.c_str(), flags, st.st_mode & 0777);
  }
  if (out < 0) throw entry_errno(errno, dest);
  UniqueFd output(out);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw entry_errno(errno, source);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw entry_errno(errno, dest);
      }
      done += w;
    }
  }
  if (::close(output.release()) != 0) throw entry_errno(errno, dest);
}

void copy_tree_at(int from, int to, const fs::path& source, const fs::path& target) {
  for (const std::string& name : entry_names(from, source)) {
    const fs::path src = source / name;
    const fs::path dst = target / name;
    struct stat st {};
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      throw entry_errno(errno, src);
    }
    struct stat dest {};
    const bool dest_exists = ::fstatat(to, name.c_str(), &dest, AT_SYMLINK_NOFOLLOW) == 0;
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) throw entry_errno(errno, src);
      UniqueFd sub_from(sub);
      UniqueFd sub_to = destination_folder(to, name, dst);
      copy_tree_at(sub_from.get(), sub_to.get(), src, dst);
    } else if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
      // Never replace a folder with a file.
      if (dest_exists && S_ISDIR(dest.st_mode)) throw entry_errno(EISDIR, dst);
      if (S_ISLNK(st.st_mode)) {
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlinkat(from, name.c_str(), link.data(), link.size());
        if (n < 0) throw entry_errno(errno, src);
        link.resize(static_cast<size_t>(n));
        if (dest_exists && ::unlinkat(to, name.c_str(), 0) != 0) throw entry_errno(errno, dst);
        if (::symlinkat(link.c_str(), to, name.c_str()) != 0) throw entry_errno(errno, src);
      } else {
        copy_file_at(from, to, name, src, dst);
      }
    }
    // Sockets, pipes and devices are not book data and are left behind.
  }
}

}  // namespace

void copy_dir_recursive(const fs::path& source, const fs::path& target) {
  int from = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (from < 0) throw entry_errno(errno, source);
  UniqueFd source_fd(from);
  // The folders leading to the target are the user's choice; from the
  // target's own folder down, no link is written through.
  const fs::path parent = target.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw entry_error(ec, parent);
  int p = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p < 0) throw entry_errno(errno, parent);
  UniqueFd parent_fd(p);
  UniqueFd target_fd = destination_folder(parent_fd.get(), target.filename().native(), target);
  copy_tree_at(source_fd.get(), target_fd.get(), source, target);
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
