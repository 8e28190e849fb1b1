#include "services/scanner/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "services/scanner/classify.h"

namespace qv {
// A folder entry as listed; named outside an anonymous namespace because the
// walker's frames hold them.
namespace walk_entries {

struct Name {
  std::string name;
  unsigned char type;
  // The first eight bytes, the first the highest (zeros past the end): one
  // comparison of keys orders most names, since names hold no zero byte.
  uint64_t key;
};

inline uint64_t name_key(std::string_view name) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

}  // namespace walk_entries
using walk_entries::Name;
using walk_entries::name_key;

void fill_status(WalkFile& out, const struct stat& st) {
  out.stat_ok = true;
  out.stat_errno = 0;
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<uint64_t>(st.st_size);
  out.mtime_before_epoch = st.st_mtim.tv_sec < 0;
  out.mtime_sec = st.st_mtim.tv_sec;
}

struct ProjectWalker::Frame {
  int fd = -1;
  std::string prefix;  // "" for the root, else "a/b/"
  std::vector<Name> names;
  FolderMarks marks;
  size_t index = 0;
  bool searchable = false;
  ~Frame() {
    if (fd >= 0) close(fd);
  }
};

bool walk_keeps_file(std::string_view rel, bool stat_ok, bool regular) {
  if (!stat_ok || !regular) return true;
  const NameKind kind = name_kind(rel);
  return !kind.binary && kind.config_or_doc;
}

bool walk_entry_filter(const std::filesystem::path& path, const std::filesystem::path& root,
                       const ExclusionSet& set) {
  if (is_excluded_path(path, root, set)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      !resolves_inside(path.string(), real_folder(root.string()))) {
    return false;
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return walk_keeps_file(path.string(), true, true);
}

ProjectWalker::ProjectWalker(const std::filesystem::path& root, const ExclusionSet& set,
                             bool sorted, WalkStatus status, FolderSeen seen)
    : set_(set), sorted_(sorted), status_(status), seen_(std::move(seen)) {
  if (set_.excludes_relative("")) return;
  root_prefix_ = root.string();
  if (root_prefix_.empty() || root_prefix_.back() != '/') root_prefix_ += '/';
  real_root_ = real_folder(root.string());
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) push_folder(fd, "");
}

ProjectWalker::~ProjectWalker() = default;

namespace {

// What the walk does with one folder entry: enter it (a real folder, not a
// link to one) and/or yield it (a kept entry that is not a folder).
struct EntryUse {
  bool enter = false;
  bool yield = false;
};

// Tests one entry of the folder open as `dir_fd`; fills `out` when the entry is
// yielded.
//
// With `searchable` (the folder is known to let its entries' status be read)
// and a mode other than Full, a regular file as the listing reports it is
// taken as such without a status query of its own. Otherwise the first
// successful query sets `searchable`. In Deferred mode, links and special
// files are yielded with their status left to the caller, and folders are
// entered without a query.
EntryUse examine_entry(int dir_fd, const std::string& name, unsigned char type, std::string rel,
                       const ExclusionSet& set, FolderMarks parent, WalkFile& out, WalkStatus mode,
                       bool& searchable) {
  EntryUse use;
  if (set.excludes_child(rel, name, parent)) return use;
  if (mode == WalkStatus::Deferred && type == DT_DIR) {
    use.enter = true;
    return use;
  }
  bool deferred_kind = type != DT_REG && type != DT_DIR && type != DT_UNKNOWN;
  if (mode != WalkStatus::Full &&
      ((searchable && type == DT_REG) || (mode == WalkStatus::Deferred && deferred_kind))) {
    if (type == DT_REG && !walk_keeps_file(rel, true, true)) return use;
    use.yield = true;
    out = WalkFile{};
    out.rel = std::move(rel);
    out.stat_ok = type == DT_REG;
    out.regular = type == DT_REG;
    out.status_deferred = mode == WalkStatus::Deferred;
    return use;
  }
  struct stat st;
  bool stat_ok = fstatat(dir_fd, name.c_str(), &st, 0) == 0;
  int err = stat_ok ? 0 : errno;
  if (stat_ok) searchable = true;
  use.enter = type == DT_DIR;
  if (type == DT_UNKNOWN) {
    struct stat lst;
    use.enter =
        fstatat(dir_fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(lst.st_mode);
  }
  if (stat_ok && S_ISDIR(st.st_mode)) return use;
  bool regular = stat_ok && S_ISREG(st.st_mode);
  if (!walk_keeps_file(rel, stat_ok, regular)) return use;
  use.yield = true;
  out = WalkFile{};
  out.rel = std::move(rel);
  if (stat_ok) {
    fill_status(out, st);
  } else {
    out.stat_errno = err;
  }
  return use;
}

// Reads the names of a folder straight from the kernel into a buffer of our
// own (no folder stream to set up, check and tear down around each folder);
// takes over `fd` and answers it, to query the entries with. A read error
// ends the list where it stands.
int read_names(int fd, std::vector<Name>& names) {
  alignas(8) char buffer[32768];
  for (;;) {
    ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      std::string name(n);
      const uint64_t key = name_key(name);
      names.push_back({std::move(name), e->d_type, key});
    }
  }
  return fd;
}

bool is_link(int dir_fd, const Name& entry) {
  if (entry.type == DT_LNK) return true;
  if (entry.type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::string real_folder(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return "";
  std::string out(real);
  free(real);
  return out;
}

bool resolves_inside(const std::string& path, const std::string& real_root) {
  if (real_root.empty()) return false;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return errno == ENOENT;
  std::string_view r(real);
  bool inside = r == real_root || (r.starts_with(real_root) &&
                                   (real_root.back() == '/' || r[real_root.size()] == '/'));
  free(real);
  return inside;
}

void ProjectWalker::push_folder(int fd, std::string prefix) {
  auto frame = std::make_unique<Frame>();
  frame->prefix = std::move(prefix);
  frame->fd = read_names(fd, frame->names);
  if (seen_) {
    // A folder that cannot be listed is told of without a status.
    struct stat st;
    seen_(frame->prefix, frame->fd >= 0 && fstat(frame->fd, &st) == 0 ? &st : nullptr);
  }
  if (frame->fd < 0) return;
  for (const auto& n : frame->names) frame->marks.add(n.name);
  if (sorted_) {
    std::sort(frame->names.begin(), frame->names.end(), [](const Name& a, const Name& b) {
      return a.key != b.key ? a.key < b.key : compare_file_names(a.name, b.name) < 0;
    });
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
    if (is_link(f.fd, entry) && !set_.excludes_child(rel, entry.name, f.marks) &&
        !resolves_inside(root_prefix_ + rel, real_root_)) {
      // Never read through: the caller reports it as skipped.
      out = WalkFile{};
      out.rel = std::move(rel);
      out.outside = true;
      return true;
    }
    EntryUse use =
        examine_entry(f.fd, entry.name, entry.type, rel, set_, f.marks, out, status_, f.searchable);
    if (use.enter) {
      int fd = openat(f.fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // `f` and `entry` stay valid: frames live on the heap.
      if (fd >= 0) push_folder(fd, std::move(rel) + '/');
    }
    if (use.yield) return true;
  }
  return false;
}

bool complete_status(const std::string& path, WalkFile& file) {
  if (!file.status_deferred) return true;
  file.status_deferred = false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    file.stat_ok = false;
    file.regular = false;
    file.stat_errno = errno;
    return true;
  }
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && !walk_keeps_file(file.rel, true, true)) return false;
  fill_status(file, st);
  return true;
}

std::string rel_text(std::string_view rel) {
  std::string out = is_valid_utf8(rel) ? std::string(rel) : utf8_lossy(rel);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace qv
