#include "common/contained_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/app_error.h"

namespace qv {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr int kStatusFlags = O_PATH | O_CLOEXEC;
// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

// False once the kernel (or a sandbox) turned openat2 down.
std::atomic<bool> openat2_usable{true};

int open_beneath(int dirfd, const std::string& rel, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// Appends the components of `path` to `todo` so that the first one is taken
// first (`todo` is used from its back). Empty and "." components go.
void push_components(std::string_view path, std::vector<std::string>& todo) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The target of the link open as `fd` (O_PATH | O_NOFOLLOW), or "" on failure.
std::string link_target(int fd) {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

ContainedFolder::ContainedFolder(const std::filesystem::path& root) {
  // Only a starting point for the opens below: a folder that cannot be
  // listed still gives the files the caller may read.
  int fd;
  do {
    fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw AppError::io_errno(errno);
  fd_ = UniqueFd(fd);
  char* real = ::realpath(root.c_str(), nullptr);
  if (!real) throw AppError::io_errno(errno);
  real_root_ = real;
  std::free(real);
}

UniqueFd ContainedFolder::open(std::string_view rel, int& error, bool status_only) const {
  error = 0;
  const int flags = status_only ? kStatusFlags : kReadFlags;
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) {
    error = ENOENT;
    return {};
  }
  if (openat2_usable.load(std::memory_order_relaxed)) {
    int fd = open_beneath(fd_.get(), std::string(rel), flags);
    if (fd >= 0) return UniqueFd(fd);
    const int err = errno;
    if (err == ENOSYS || err == EPERM) openat2_usable.store(false, std::memory_order_relaxed);
    // The kernel refuses absolute links even when they lead back inside, and
    // paths longer than it takes at once; the walk below settles those.
    if (err != ENOSYS && err != EPERM && err != EXDEV && err != ENAMETOOLONG && err != EAGAIN) {
      error = err;
      return {};
    }
  }
  return walk(rel, flags, error);
}

UniqueFd ContainedFolder::open_regular(std::string_view rel) const {
  int error = 0;
  UniqueFd fd = open(rel, error);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return fd;
}

bool ContainedFolder::strip_root(std::string_view absolute, std::string& rest) const {
  std::string_view root = real_root_;
  if (root == "/") {
    rest = std::string(absolute.substr(1));
    return true;
  }
  if (!absolute.starts_with(root)) return false;
  if (absolute.size() > root.size() && absolute[root.size()] != '/') return false;
  rest = std::string(absolute.substr(root.size()));
  return true;
}

// One component at a time from the folder's descriptor, never letting the
// kernel follow a link: each link is read and its target resolved here, from
// the folder the link lies in, or from the root for an absolute target that
// lies inside. A ".." above the root, or a target elsewhere, is not found.
UniqueFd ContainedFolder::walk(std::string_view rel, int final_flags, int& error) const {
  std::vector<UniqueFd> folders;  // below the root, the innermost last
  auto current = [&] { return folders.empty() ? fd_.get() : folders.back().get(); };
  std::vector<std::string> todo;
  push_components(rel, todo);
  int links = 0;
  auto fail = [&](int err) {
    error = err;
    return UniqueFd();
  };
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == "..") {
      if (folders.empty()) return fail(ENOENT);
      folders.pop_back();
      continue;
    }
    int raw;
    do {
      raw = ::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return fail(errno);
    UniqueFd entry(raw);
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) return fail(errno);

    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return fail(ELOOP);
      std::string target = link_target(entry.get());
      if (target.empty()) return fail(ENOENT);
      if (target.front() == '/') {
        std::string rest;
        if (!strip_root(target, rest)) {
          // The target may reach the folder through links elsewhere; only
          // the text of the resolved target is used, the walk stays here.
          char* real = ::realpath(target.c_str(), nullptr);
          bool inside = real && strip_root(real, rest);
          std::free(real);
          if (!inside) return fail(ENOENT);
        }
        folders.clear();
        target = std::move(rest);
      }
      push_components(target, todo);
      continue;
    }
    if (!todo.empty()) {
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
      folders.push_back(std::move(entry));
      continue;
    }
    if (final_flags == kStatusFlags) return entry;
    // Opened for reading by name once more, still without following: a link
    // put there since is refused rather than followed.
    do {
      raw = ::openat(current(), name.c_str(), final_flags | O_NOFOLLOW);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return fail(errno);
    return UniqueFd(raw);
  }
  // The path named the folder itself, or a folder reached through links.
  int raw;
  do {
    raw = ::openat(current(), ".", final_flags);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(errno);
  return UniqueFd(raw);
}

}  // namespace qv
