#include "common/fs_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <random>
#include <shared_mutex>

#include "common/app_error.h"
#include "common/text.h"

namespace qv {
namespace {

// Retries an open that a signal interrupted.
template <class Open>
UniqueFd open_retrying(Open open) {
  int fd;
  do {
    fd = open();
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw AppError::io_errno(errno);
  return UniqueFd(fd);
}

void write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string temp_name_for(const std::string& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix.push_back(alphabet[rng() % 36]);
  return "." + target + std::string(kTemporaryMark) + suffix;
}

// What reading a file reserves up front at most: the size a file claims is
// only a hint (a sparse file claims what it never holds).
constexpr uint64_t kReserveAtMost = uint64_t{1} << 24;

constexpr size_t kTempSuffixLength = 10;

struct StagedTemp {
  std::string name;
  UniqueFd held;  // locked while the temporary is alive, so no cleaner takes it
};

void fill_locked(int fd, std::string_view bytes, unsigned mode) {
  // Locked before its first byte: an unlocked temporary that holds bytes
  // belongs to a writer that died.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) throw AppError::io_errno(errno);
  }
  write_all(fd, bytes);
  // The umask may have narrowed the mode; set it exactly.
  if (::fchmod(fd, mode) != 0) throw AppError::io_errno(errno);
  if (::fsync(fd) != 0) throw AppError::io_errno(errno);
}

// Fills an unnamed file of the folder, locked, and only then gives it its
// temporary name, so that every temporary is locked from its first moment
// and one that is not has no live writer. Nothing when the file system (or a
// missing /proc) does not allow it.
std::optional<StagedTemp> stage_unnamed(int dirfd, const std::string& name,
                                        std::string_view bytes, unsigned mode) {
  int raw;
  do {
    raw = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    throw AppError::io_errno(errno);
  }
  UniqueFd f(raw);
  fill_locked(f.get(), bytes, mode);
  const std::string self = "/proc/self/fd/" + std::to_string(f.get());
  for (;;) {
    std::string tmp = temp_name_for(name);
    if (::linkat(AT_FDCWD, self.c_str(), dirfd, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return StagedTemp{std::move(tmp), std::move(f)};
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return std::nullopt;  // no /proc
    throw AppError::io_errno(errno);
  }
}

// Writes `bytes` to a new temporary entry of the open folder `dirfd` beside
// `name`, with `mode`, and syncs it. The answer holds the temporary open and
// locked until the caller has renamed it.
StagedTemp stage_in(int dirfd, const std::string& name, std::string_view bytes, unsigned mode) {
  if (auto staged = stage_unnamed(dirfd, name, bytes, mode)) return std::move(*staged);
  std::string tmp = temp_name_for(name);
  // Only the owner can read the temporary entry while it fills, so a copy of
  // a secret never lies open to others, not even when the process dies here.
  UniqueFd f = open_retrying([&] {
    return ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  try {
    fill_locked(f.get(), bytes, mode);
  } catch (...) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    throw;
  }
  return {std::move(tmp), std::move(f)};
}

// Writes `bytes` to a temporary entry of the open folder `dirfd` with `mode`,
// syncs it and renames it over `name`.
void write_atomic_in(int dirfd, const std::string& name, std::string_view bytes, unsigned mode) {
  remove_stale_temporaries_at(dirfd);
  StagedTemp tmp = stage_in(dirfd, name, bytes, mode);
  if (::renameat(dirfd, tmp.name.c_str(), dirfd, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp.name.c_str(), 0);
    throw AppError::io_errno(err);
  }
  ::fsync(dirfd);  // best effort: the rename is already visible
}

// The folders sealed with seal_folder, as normalised texts without a final
// separator.
std::shared_mutex sealed_mu;
std::vector<std::string>& sealed_roots() {
  static std::vector<std::string> roots;
  return roots;
}

// The part of `path` below a sealed folder, and that folder; false when the
// path lies below none.
bool split_sealed(const std::string& path, std::string& root, std::string& rest) {
  std::shared_lock lock(sealed_mu);
  for (const std::string& r : sealed_roots()) {
    if (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/') {
      root = r;
      rest = path.substr(r.size() + 1);
      return true;
    }
  }
  return false;
}

// True when the open folder `dirfd` is a sealed folder or lies below one,
// judged by where it really is (links resolved). False when that cannot be
// told.
bool is_in_sealed_folder(int dirfd) {
  std::string where(PATH_MAX, '\0');
  const std::string self = "/proc/self/fd/" + std::to_string(dirfd);
  ssize_t n = ::readlink(self.c_str(), where.data(), where.size());
  if (n <= 0 || static_cast<size_t>(n) >= where.size() || where[0] != '/') return false;
  where.resize(static_cast<size_t>(n));
  std::shared_lock lock(sealed_mu);
  for (const std::string& r : sealed_roots()) {
    if (where.size() >= r.size() && where.compare(0, r.size(), r) == 0 &&
        (where.size() == r.size() || where[r.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// Opens `rest` below the open folder `dirfd`, one component at a time,
// following no link.
UniqueFd open_beneath(int dirfd, std::string_view rest, int flags, unsigned mode) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") throw AppError::io_errno(ENOENT);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  UniqueFd current;
  int at = dirfd;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    UniqueFd next = open_retrying([&] {
      return last ? ::openat(at, parts[i].c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                  : ::openat(at, parts[i].c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    current = std::move(next);
    at = current.get();
  }
  if (!current) {
    // Only separators and "." below the folder: the folder itself.
    return open_retrying([&] { return ::openat(dirfd, ".", flags | O_CLOEXEC, mode); });
  }
  return current;
}

// The mode a replacement of `name` gets: an existing regular file keeps its
// permission bits.
unsigned kept_mode(int dirfd, const std::string& name, unsigned mode) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    return st.st_mode & 07777;
  }
  return mode;
}

}  // namespace

AppError file_too_large(std::string_view name, uint64_t size) {
  return AppError::message("file too large to open: " + echoed(name) + " (" +
                           size_in_units(size, 20) + " MB)");
}

std::string read_open_file(int fd, std::string_view name, uint64_t max_bytes) {
  std::string out;
  read_open_file_into(fd, name, out, max_bytes);
  return out;
}

void read_open_file_into(int fd, std::string_view name, std::string& out, uint64_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw AppError::io_errno(errno);
  if (S_ISDIR(st.st_mode)) throw AppError::io_errno(EISDIR);
  // Pipes, sockets and devices have no end to read up to.
  if (!S_ISREG(st.st_mode)) throw AppError::io("not a regular file");
  const auto claimed = static_cast<uint64_t>(st.st_size);
  if (claimed > max_bytes) throw file_too_large(name, claimed);
  // Read straight into `out`, sized for the file and the slack: a buffer kept
  // from a file of about the same size is neither filled nor copied again.
  const size_t wanted = static_cast<size_t>(std::min(claimed, kReserveAtMost)) + kReadSlack;
  if (out.size() < wanted) out.resize(wanted);
  size_t total = 0;
  try {
    for (;;) {
      if (total == out.size()) out.resize(total + std::max<size_t>(total, size_t{1} << 16));
      const size_t asked = out.size() - total;
      const size_t n = read_some(fd, out.data() + total, asked);
      if (n == 0) break;
      total += n;
      // A file that grows while it is read is held to the same limit.
      if (total > max_bytes) throw file_too_large(name, total);
      // A read that stops short right at the size the file claims has met
      // its end: no further read is needed to find it.
      if (n < asked && total == claimed) break;
    }
  } catch (...) {
    out.resize(total);
    throw;
  }
  out.resize(total);
}

std::string read_file_bytes(const std::filesystem::path& path, uint64_t max_bytes) {
  // Non-blocking, so that opening a named pipe never waits for a writer.
  UniqueFd f = open_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  return read_open_file(f.get(), path.filename().string(), max_bytes);
}

std::string read_file_utf8(const std::filesystem::path& path, uint64_t max_bytes) {
  std::string bytes = read_file_bytes(path, max_bytes);
  if (!is_valid_utf8(bytes)) throw AppError::io("stream did not contain valid UTF-8");
  return bytes;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd d = open_folder(dir);
  const std::string name = path.filename().string();
  // An existing target keeps its permission bits.
  write_atomic_in(d.get(), name, bytes, kept_mode(d.get(), name, mode));
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd open_folder(const std::filesystem::path& path) {
  return open_path(path, O_RDONLY | O_DIRECTORY);
}

UniqueFd open_path(const std::filesystem::path& path, int flags, unsigned mode) {
  std::string root;
  std::string rest;
  if (!split_sealed(path.string(), root, rest)) {
    return open_retrying([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  }
  UniqueFd top =
      open_retrying([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  return open_beneath(top.get(), rest, flags, mode);
}

void seal_folder(const std::filesystem::path& root) {
  std::string text = root.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.size() <= 1) return;  // never the whole file system
  std::unique_lock lock(sealed_mu);
  auto& roots = sealed_roots();
  if (std::find(roots.begin(), roots.end(), text) == roots.end()) roots.push_back(text);
}

void seal_data_area(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(root, ec);
  if (!ec) seal_folder(real);
  if (root.is_absolute()) seal_folder(root);
}

FolderLock::FolderLock(int fd) : fd_(fd) {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) throw AppError::io_errno(errno);
  }
}

FolderLock::~FolderLock() { ::flock(fd_, LOCK_UN); }

UniqueFd open_folder_at(int dirfd, const std::string& name) {
  return open_retrying([&] {
    return ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
}

UniqueFd make_folder_at(int dirfd, const std::string& name, unsigned mode) {
  if (::mkdirat(dirfd, name.c_str(), mode) != 0 && errno != EEXIST) {
    throw AppError::io_errno(errno);
  }
  return open_folder_at(dirfd, name);
}

UniqueFd open_or_make_folder(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  std::string name = path.filename().string();
  if (name.empty()) return open_folder(path);  // a final separator
  return make_folder_at(open_folder(parent).get(), name, mode);
}

namespace {

// Every entry of an open folder but "." and "..", with its kind when the
// listing tells it (DT_UNKNOWN otherwise).
// Calls `each(entry)` for every entry of the open folder but "." and "..".
template <class Each>
void for_each_entry(int dirfd, Each each) {
  UniqueFd own(::dup(dirfd));
  if (!own) throw AppError::io_errno(errno);
  DIR* dir = ::fdopendir(own.get());
  if (!dir) throw AppError::io_errno(errno);
  own.release();  // the stream owns it now
  std::unique_ptr<DIR, int (*)(DIR*)> stream(dir, ::closedir);
  ::rewinddir(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) throw AppError::io_errno(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") each(*entry);
  }
}

std::vector<std::pair<std::string, unsigned char>> list_entries(int dirfd) {
  std::vector<std::pair<std::string, unsigned char>> entries;
  for_each_entry(dirfd, [&](const dirent& e) { entries.emplace_back(e.d_name, e.d_type); });
  return entries;
}

void remove_contents(int dirfd) {
  for (const auto& [name, type] : list_entries(dirfd)) {
    bool folder = type == DT_DIR;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        throw AppError::io_errno(errno);
      }
      folder = S_ISDIR(st.st_mode);
    }
    if (folder) {
      remove_folder_tree_at(dirfd, name);
    } else if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
      throw AppError::io_errno(errno);
    }
  }
}

}  // namespace

void remove_folder_tree_at(int dirfd, const std::string& name) {
  {
    UniqueFd folder = open_folder_at(dirfd, name);
    remove_contents(folder.get());
  }
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) throw AppError::io_errno(errno);
}

std::vector<ListedEntry> list_entries_with_inodes(int dirfd) {
  std::vector<ListedEntry> entries;
  for_each_entry(dirfd, [&](const dirent& e) {
    entries.push_back({e.d_name, e.d_type, static_cast<ino_t>(e.d_ino)});
  });
  return entries;
}

std::vector<std::string> list_regular_files(int dirfd) {
  std::vector<std::string> names;
  for_each_entry(dirfd, [&](const dirent& e) {
    bool regular = e.d_type == DT_REG;
    if (e.d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dirfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw AppError::io_errno(errno);
      }
      regular = S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(e.d_name);
  });
  return names;
}

std::string read_file_bytes_at(int dirfd, const std::string& name, uint64_t max_bytes) {
  std::string out;
  read_file_bytes_into_at(dirfd, name, out, max_bytes);
  return out;
}

UniqueFd open_file_for_reading_at(int dirfd, const std::string& name) {
  return open_retrying([&] {
    return ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  });
}

size_t read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw AppError::io_errno(errno);
  }
}

void read_file_bytes_into_at(int dirfd, const std::string& name, std::string& out,
                             uint64_t max_bytes) {
  UniqueFd f = open_file_for_reading_at(dirfd, name);
  read_open_file_into(f.get(), name, out, max_bytes);
}

std::string read_file_utf8_at(int dirfd, const std::string& name, uint64_t max_bytes) {
  std::string bytes = read_file_bytes_at(dirfd, name, max_bytes);
  if (!is_valid_utf8(bytes)) throw AppError::io("stream did not contain valid UTF-8");
  return bytes;
}

void write_file_atomic_at(int dirfd, const std::string& name, std::string_view bytes,
                          unsigned mode, bool keep_mode) {
  // An existing file keeps its permission bits unless told otherwise; a link
  // there is replaced.
  write_atomic_in(dirfd, name, bytes, keep_mode ? kept_mode(dirfd, name, mode) : mode);
}

AtomicFileSet::AtomicFileSet(const std::filesystem::path& dir) : dir_(open_folder(dir)) {
  remove_stale_temporaries_at(dir_.get());
}

AtomicFileSet::~AtomicFileSet() {
  for (const auto& file : staged_) ::unlinkat(dir_.get(), file.temp.c_str(), 0);
}

void AtomicFileSet::stage(const std::string& name, std::string_view bytes, unsigned mode) {
  StagedTemp temp = stage_in(dir_.get(), name, bytes, kept_mode(dir_.get(), name, mode));
  std::lock_guard lock(mu_);
  staged_.push_back({std::move(temp.name), name, std::move(temp.held)});
}

void AtomicFileSet::commit() {
  std::lock_guard lock(mu_);
  while (!staged_.empty()) {
    const Staged& file = staged_.front();
    if (::renameat(dir_.get(), file.temp.c_str(), dir_.get(), file.name.c_str()) != 0) {
      throw AppError::io_errno(errno);
    }
    staged_.erase(staged_.begin());
  }
  ::fsync(dir_.get());  // best effort: the renames are already visible
}

bool is_temporary_name(std::string_view name) {
  const size_t tail = kTemporaryMark.size() + kTempSuffixLength;
  if (name.size() <= tail + 1 || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  return std::all_of(name.end() - kTempSuffixLength, name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

namespace {

bool older_than_a_minute(const struct stat& st) {
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return std::chrono::system_clock::now() - modified >= std::chrono::minutes(1);
}

// Removes the staged folder `name` of `dirfd` when no StagedFolder holds it
// and it is old enough that its maker has had time to lock it.
void remove_stale_staged_folder(int dirfd, const std::string& name) {
  int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  UniqueFd folder(fd);
  struct stat st {};
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(folder.get(), &st) != 0 ||
      !older_than_a_minute(st)) {
    return;
  }
  try {
    remove_folder_tree_at(dirfd, name);  // still locked, so no other sweep takes it meanwhile
  } catch (const AppError&) {
  }
}

}  // namespace

void remove_stale_temporaries_at(int dirfd) {
  // Only in the host's own folders: a folder the user chose (an export
  // folder, the project's copy of a book) may hold files of any name.
  if (!is_in_sealed_folder(dirfd)) return;
  std::vector<std::pair<std::string, unsigned char>> entries;
  try {
    entries = list_entries(dirfd);
  } catch (const AppError&) {
    return;
  }
  for (const auto& [name, type] : entries) {
    if (!is_temporary_name(name)) continue;
    if (type == DT_DIR || type == DT_UNKNOWN) remove_stale_staged_folder(dirfd, name);
    if (type != DT_REG && type != DT_UNKNOWN) continue;
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    UniqueFd file(fd);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer holds it
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Where a temporary cannot be filled before it is named, its writer locks
    // it right after making it: an empty one may be that young, so it waits
    // for its age.
    if (st.st_size == 0 && !older_than_a_minute(st)) continue;
    ::unlinkat(dirfd, name.c_str(), 0);
  }
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
  try {
    UniqueFd folder = open_folder(dir);
    remove_stale_temporaries_at(folder.get());
  } catch (const AppError&) {
  }
}

StagedFolder::StagedFolder(int dirfd, const std::string& name, unsigned mode)
    : parent_(::dup(dirfd)), name_(name) {
  if (!parent_) throw AppError::io_errno(errno);
  for (;;) {
    temp_ = temp_name_for(name);
    if (::mkdirat(parent_.get(), temp_.c_str(), mode) == 0) break;
    if (errno != EEXIST) throw AppError::io_errno(errno);
  }
  try {
    folder_ = open_folder_at(parent_.get(), temp_);
    // Held until the object goes: a sweep passes a locked folder by (and one
    // younger than a minute, which may not be locked yet).
    while (::flock(folder_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw AppError::io_errno(errno);
    }
  } catch (...) {
    ::unlinkat(parent_.get(), temp_.c_str(), AT_REMOVEDIR);
    throw;
  }
}

StagedFolder::~StagedFolder() {
  if (published_) return;
  try {
    remove_folder_tree_at(parent_.get(), temp_);
  } catch (const AppError&) {
    // Left for the sweep.
  }
}

bool StagedFolder::publish() {
  if (::fsync(folder_.get()) != 0) throw AppError::io_errno(errno);
  if (::renameat2(parent_.get(), temp_.c_str(), parent_.get(), name_.c_str(), RENAME_NOREPLACE) !=
      0) {
    if (errno == EEXIST) return false;
    throw AppError::io_errno(errno);
  }
  published_ = true;
  ::fsync(parent_.get());  // best effort: the rename is already visible
  return true;
}

}  // namespace qv
