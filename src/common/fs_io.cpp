#include "common/fs_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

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
  return "." + target + ".tmp-" + suffix;
}

// What reading a file reserves up front at most: the size a file claims is
// only a hint (a sparse file claims what it never holds).
constexpr uint64_t kReserveAtMost = uint64_t{1} << 24;


// Writes `bytes` to a new temporary entry of the open folder `dirfd` beside
// `name`, with `mode`, and syncs it. Answers the temporary entry's name.
std::string stage_in(int dirfd, const std::string& name, std::string_view bytes, unsigned mode) {
  std::string tmp = temp_name_for(name);
  // Only the owner can read the temporary entry while it fills, so a copy of
  // a secret never lies open to others, not even when the process dies here.
  UniqueFd f = open_retrying([&] {
    return ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  try {
    write_all(f.get(), bytes);
    // The umask may have narrowed the mode; set it exactly.
    if (::fchmod(f.get(), mode) != 0) throw AppError::io_errno(errno);
    if (::fsync(f.get()) != 0) throw AppError::io_errno(errno);
    if (::close(f.release()) != 0) throw AppError::io_errno(errno);
  } catch (...) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    throw;
  }
  return tmp;
}

// Writes `bytes` to a temporary entry of the open folder `dirfd` with `mode`,
// syncs it and renames it over `name`.
void write_atomic_in(int dirfd, const std::string& name, std::string_view bytes, unsigned mode) {
  std::string tmp = stage_in(dirfd, name, bytes, mode);
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    throw AppError::io_errno(err);
  }
  ::fsync(dirfd);  // best effort: the rename is already visible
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
  const uint64_t mb = (size + (uint64_t{1} << 20) - 1) >> 20;
  return AppError::message("file too large to open: " + std::string(name) + " (" +
                           std::to_string(mb) + " MB)");
}

std::string read_open_file(int fd, std::string_view name, uint64_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw AppError::io_errno(errno);
  if (S_ISDIR(st.st_mode)) throw AppError::io_errno(EISDIR);
  // Pipes, sockets and devices have no end to read up to.
  if (!S_ISREG(st.st_mode)) throw AppError::io("not a regular file");
  const auto claimed = static_cast<uint64_t>(st.st_size);
  if (claimed > max_bytes) throw file_too_large(name, claimed);
  std::string out;
  out.reserve(static_cast<size_t>(std::min(claimed, kReserveAtMost)));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (out.size() + static_cast<uint64_t>(n) > max_bytes) {
      throw file_too_large(name, out.size() + static_cast<uint64_t>(n));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  // Non-blocking, so that opening a named pipe never waits for a writer.
  UniqueFd f = open_retrying(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  return read_open_file(f.get(), path.string());
}

std::string read_file_utf8(const std::filesystem::path& path) {
  std::string bytes = read_file_bytes(path);
  if (!is_valid_utf8(bytes)) throw AppError::io("stream did not contain valid UTF-8");
  return bytes;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";

  // An existing target keeps its permission bits.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  UniqueFd d = open_folder(dir);
  write_atomic_in(d.get(), path.filename().string(), bytes, mode);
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
  return open_retrying([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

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

namespace {

// Every entry of an open folder but "." and "..", with its kind when the
// listing tells it (DT_UNKNOWN otherwise).
std::vector<std::pair<std::string, unsigned char>> list_entries(int dirfd) {
  UniqueFd own(::dup(dirfd));
  if (!own) throw AppError::io_errno(errno);
  DIR* dir = ::fdopendir(own.get());
  if (!dir) throw AppError::io_errno(errno);
  own.release();  // the stream owns it now
  std::unique_ptr<DIR, int (*)(DIR*)> stream(dir, ::closedir);
  ::rewinddir(dir);
  std::vector<std::pair<std::string, unsigned char>> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) throw AppError::io_errno(errno);
      break;
    }
    std::string name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(std::move(name), entry->d_type);
  }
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

std::vector<std::string> list_regular_files(int dirfd) {
  std::vector<std::string> names;
  for (auto& [name, type] : list_entries(dirfd)) {
    bool regular = type == DT_REG;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw AppError::io_errno(errno);
      }
      regular = S_ISREG(st.st_mode);
    }
    if (regular) names.push_back(std::move(name));
  }
  return names;
}

std::string read_file_bytes_at(int dirfd, const std::string& name) {
  UniqueFd f = open_retrying([&] {
    return ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  });
  return read_open_file(f.get(), name);
}

std::string read_file_utf8_at(int dirfd, const std::string& name) {
  std::string bytes = read_file_bytes_at(dirfd, name);
  if (!is_valid_utf8(bytes)) throw AppError::io("stream did not contain valid UTF-8");
  return bytes;
}

void write_file_atomic_at(int dirfd, const std::string& name, std::string_view bytes,
                          unsigned mode, bool keep_mode) {
  // An existing file keeps its permission bits unless told otherwise; a link
  // there is replaced.
  write_atomic_in(dirfd, name, bytes, keep_mode ? kept_mode(dirfd, name, mode) : mode);
}

AtomicFileSet::AtomicFileSet(const std::filesystem::path& dir)
    : dir_(open_retrying([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); })) {
}

AtomicFileSet::~AtomicFileSet() {
  for (const auto& file : staged_) ::unlinkat(dir_.get(), file.temp.c_str(), 0);
}

void AtomicFileSet::stage(const std::string& name, std::string_view bytes, unsigned mode) {
  std::string temp = stage_in(dir_.get(), name, bytes, kept_mode(dir_.get(), name, mode));
  std::lock_guard lock(mu_);
  staged_.push_back({temp, name});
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

void remove_stale_temporaries(const std::filesystem::path& dir, const std::string& name) {
  std::error_code ec;
  const std::string prefix = "." + name + ".tmp-";
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace qv
