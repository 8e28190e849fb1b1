#include "services/scanner/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "services/scanner/classify.h"

namespace qv {
namespace {

struct Name {
  std::string name;
  unsigned char type;
};

void fill(WalkFile& out, const struct stat& st) {
  out.stat_ok = true;
  out.stat_errno = 0;
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<uint64_t>(st.st_size);
  out.mtime_before_epoch = st.st_mtim.tv_sec < 0;
  out.mtime_sec = st.st_mtim.tv_sec;
}

}  // namespace

struct ProjectWalker::Frame {
  int fd = -1;
  std::string prefix;  // "" for the root, else "a/b/"
  std::vector<Name> names;
  size_t index = 0;
  ~Frame() {
    if (fd >= 0) close(fd);
  }
};

bool walk_keeps_file(std::string_view rel, bool stat_ok, bool regular) {
  if (!stat_ok || !regular) return true;
  auto ext = file_extension_lower(rel);
  if (ext && is_binary_extension(*ext)) return false;
  return is_config_or_doc(rel);
}

bool walk_entry_filter(const std::filesystem::path& path, const std::filesystem::path& root,
                       const ExclusionSet& set) {
  if (is_excluded_path(path, root, set)) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return walk_keeps_file(path.string(), true, true);
}

ProjectWalker::ProjectWalker(const std::filesystem::path& root, const ExclusionSet& set,
                             bool sorted)
    : set_(set), sorted_(sorted) {
  if (set_.excludes_relative("")) return;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) push_folder(fd, "");
}

ProjectWalker::~ProjectWalker() = default;

void ProjectWalker::push_folder(int fd, std::string prefix) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  auto frame = std::make_unique<Frame>();
  frame->prefix = std::move(prefix);
  while (dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    frame->names.push_back({n, e->d_type});
  }
  // Keep a descriptor of our own for the status queries; the listing stream
  // owns the one it was opened with.
  frame->fd = dup(dirfd(dir));
  closedir(dir);
  if (frame->fd < 0) return;
  if (sorted_) {
    std::sort(frame->names.begin(), frame->names.end(),
              [](const Name& a, const Name& b) { return compare_file_names(a.name, b.name) < 0; });
  }
  stack_.push_back(std::move(frame));
}

bool ProjectWalker::next(WalkFile& out) {
  while (!stack_.empty()) {
    Frame& f = *stack_.back();
    if (f.index >= f.names.size()) {
      stack_.pop_back();
      continue;
    }
    const Name& entry = f.names[f.index++];
    std::string rel = f.prefix + entry.name;
    if (set_.excludes_relative(rel)) continue;
    struct stat st;
    bool stat_ok = fstatat(f.fd, entry.name.c_str(), &st, 0) == 0;
    int err = stat_ok ? 0 : errno;
    // Only a real folder is entered; a link to one is neither entered nor yielded.
    bool real_dir = entry.type == DT_DIR;
    if (entry.type == DT_UNKNOWN) {
      struct stat lst;
      real_dir =
          fstatat(f.fd, entry.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(lst.st_mode);
    }
    if (real_dir) {
      int fd = openat(f.fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) push_folder(fd, rel + '/');
    }
    if (stat_ok && S_ISDIR(st.st_mode)) continue;
    bool regular = stat_ok && S_ISREG(st.st_mode);
    if (!walk_keeps_file(rel, stat_ok, regular)) continue;
    out = WalkFile{};
    out.rel = std::move(rel);
    if (stat_ok) {
      fill(out, st);
    } else {
      out.stat_errno = err;
    }
    return true;
  }
  return false;
}

std::string rel_text(std::string_view rel) {
  std::string out = is_valid_utf8(rel) ? std::string(rel) : utf8_lossy(rel);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace qv
