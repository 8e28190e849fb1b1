#include "common/download_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "common/app_error.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

constexpr int kMaxCandidates = 10000;
constexpr const char* kStagingPrefix = "dl-";

// Retries a call interrupted by a signal.
template <class Call>
auto retrying(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Copies the whole of `from` (from its start) into `to`, then syncs `to`.
void copy_all(int from, int to) {
  for (;;) {
    ssize_t n = retrying([&] { return ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0); });
    if (n == 0) break;
    if (n > 0) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      throw AppError::io_errno(errno);
    }
    // No kernel copy between these two: plain reads and writes.
    char buf[1 << 16];
    for (;;) {
      ssize_t got = retrying([&] { return ::read(from, buf, sizeof buf); });
      if (got < 0) throw AppError::io_errno(errno);
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        ssize_t put = retrying([&] { return ::write(to, buf + done, size_t(got - done)); });
        if (put < 0) throw AppError::io_errno(errno);
        done += put;
      }
    }
    break;
  }
  // Readable like any other document the user saves.
  if (::fchmod(to, 0644) != 0 || ::fsync(to) != 0) throw AppError::io_errno(errno);
}

// Tries every candidate name with `take` (0, or -1 with errno; EEXIST when
// the name is held) and answers the one taken.
template <class Take>
std::string take_first_free(const std::string& name, Take take) {
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string candidate = download_candidate(name, n);
    if (retrying([&] { return take(candidate); }) == 0) return candidate;
    if (errno != EEXIST) throw AppError::io_errno(errno);
  }
  throw AppError::io_errno(EEXIST);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  while (!suggested.empty() && suggested.back() == '/') suggested.remove_suffix(1);
  size_t slash = suggested.rfind('/');
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  if (name.find('\0') != std::string::npos) name.erase(name.find('\0'));
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string download_candidate(const std::string& name, int n) {
  if (n <= 1) return name;
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  return stem + " (" + std::to_string(n) + ")" + ext;
}

fs::path place_download(const fs::path& staged, const fs::path& folder, const std::string& name) {
  UniqueFd from_dir = open_folder(staged.parent_path());
  const std::string from = staged.filename().string();
  UniqueFd to_dir = open_folder(folder);

  // The same file system: the file itself gets the name. RENAME_NOREPLACE
  // fails on any entry of that name, a dangling link included.
  int rc = retrying([&] {
    return ::renameat2(from_dir.get(), from.c_str(), to_dir.get(), name.c_str(), RENAME_NOREPLACE);
  });
  if (rc == 0) return folder / name;
  const bool cross = errno == EXDEV;
  if (errno == EEXIST || errno == ENOTDIR || errno == EISDIR) {
    // Taken: the next names, still by rename.
    std::string taken = take_first_free(name, [&](const std::string& candidate) {
      int r = ::renameat2(from_dir.get(), from.c_str(), to_dir.get(), candidate.c_str(),
                          RENAME_NOREPLACE);
      if (r != 0 && (errno == ENOTDIR || errno == EISDIR)) errno = EEXIST;
      return r;
    });
    return folder / taken;
  }
  if (!cross && errno != EINVAL && errno != ENOSYS) throw AppError::io_errno(errno);

  // Another file system (or no such rename): the bytes are copied.
  UniqueFd source(retrying(
      [&] { return ::openat(from_dir.get(), from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!source) throw AppError::io_errno(errno);
  std::string taken;
  int raw =
      retrying([&] { return ::openat(to_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  if (raw >= 0) {
    // Unnamed until whole: nothing is left under a name if the copy stops.
    UniqueFd file(raw);
    copy_all(source.get(), file.get());
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    taken = take_first_free(name, [&](const std::string& candidate) {
      return ::linkat(AT_FDCWD, self.c_str(), to_dir.get(), candidate.c_str(), AT_SYMLINK_FOLLOW);
    });
  } else {
    // O_EXCL makes the file or fails on any entry of that name; a link is
    // never followed.
    UniqueFd file;
    taken = take_first_free(name, [&](const std::string& candidate) {
      int fd = ::openat(to_dir.get(), candidate.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) file = UniqueFd(fd);
      return fd < 0 ? -1 : 0;
    });
    try {
      copy_all(source.get(), file.get());
    } catch (const AppError&) {
      ::unlinkat(to_dir.get(), taken.c_str(), 0);
      throw;
    }
  }
  ::unlinkat(from_dir.get(), from.c_str(), 0);
  return folder / taken;
}

DownloadStaging::DownloadStaging(const fs::path& home) {
  UniqueFd parent = open_or_make_folder(home, 0700);
  std::string pattern = (home / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw AppError::io_errno(errno);
  folder_ = pattern;
  held_ = open_folder_at(parent.get(), folder_.filename().string());
  ::flock(held_.get(), LOCK_EX);
}

DownloadStaging::~DownloadStaging() {
  try {
    UniqueFd parent = open_folder(folder_.parent_path());
    remove_folder_tree_at(parent.get(), folder_.filename().string());
  } catch (const AppError&) {
    // Left for the next sweep.
  }
}

void sweep_download_staging(const fs::path& home) {
  try {
    // A link in place of the folder is not followed: the sweep stays in the
    // host's own folder.
    UniqueFd dir = open_folder_at(open_folder(home.parent_path()).get(), home.filename().string());
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(::dup(dir.get())));
    if (!listing) return;
    // Each stale folder stays locked (so no sweep of another process takes
    // it too) until it is removed.
    std::vector<std::pair<std::string, UniqueFd>> stale;
    const time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(listing.get())) {
      std::string name = entry->d_name;
      if (!name.starts_with(kStagingPrefix) || name.size() != 9) continue;
      UniqueFd folder(
          ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      // A folder of a live download is locked by its process; one made a
      // moment ago may not be locked yet.
      if (!folder || ::fstat(folder.get(), &st) != 0 || now - st.st_mtime < 60 ||
          ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        continue;
      }
      stale.emplace_back(name, std::move(folder));
    }
    for (const auto& entry : stale) {
      try {
        remove_folder_tree_at(dir.get(), entry.first);
      } catch (const AppError&) {
      }
    }
  } catch (const AppError&) {
  }
}

}  // namespace qv
