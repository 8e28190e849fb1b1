// Whole-file reads and the one atomic writer every store of the host uses.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.h"

namespace qv {

// Closes a folder stream held by std::unique_ptr<DIR, DirCloser>.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// The largest file the host reads whole on a user's behalf (a source file to
// show, to slice or to index): what the source viewer can still show.
inline constexpr uint64_t kMaxOpenFileBytes = uint64_t{16} << 20;

// "file too large to open: {name} ({size} MB)", the size as size_in_units gives it.
AppError file_too_large(std::string_view name, uint64_t size);

// Reads the open regular file `fd` whole, from its current offset. A file
// longer than `max_bytes` (by its size, or by what a read finds as it grows)
// fails with file_too_large naming `name`; others fail with AppError::Io.
std::string read_open_file(int fd, std::string_view name, uint64_t max_bytes = UINT64_MAX);
// The same into `out`, whose storage is reused (a reader of many files keeps
// one buffer). Whatever is read is followed by at least kReadSlack bytes of
// room (for a file that claims its size truly), so a parser that reads a
// little past the end needs no copy.
constexpr size_t kReadSlack = 64;
void read_open_file_into(int fd, std::string_view name, std::string& out,
                         uint64_t max_bytes = UINT64_MAX);

// Reads a file whole. Fails with AppError::Io, or with file_too_large naming
// the file's name when it is longer than `max_bytes`.
std::string read_file_bytes(const std::filesystem::path& path, uint64_t max_bytes = UINT64_MAX);

// Reads a file whole as UTF-8 text. Fails like read_file_bytes, and with
// AppError::Io whose detail is "stream did not contain valid UTF-8" for bytes
// that are not UTF-8.
std::string read_file_utf8(const std::filesystem::path& path, uint64_t max_bytes = UINT64_MAX);

// Replaces the file's content atomically: the bytes go to a temporary file in
// the same folder, are flushed to disk, and the temporary file is renamed over
// the target (then the folder is synced). A crash never leaves a half-written
// target. The folder must exist. `mode` applies to a newly created file; an
// existing file keeps its permission bits. Fails with AppError::Io.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       unsigned mode = 0644);

// An owned file descriptor, closed when the object goes away (-1: none).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Descriptor-relative forms, for folders that were opened once and checked:
// `name` is one entry of the open folder `dirfd` and is never followed when
// it is a symbolic link.

// Opens the folder at `path` (links along it followed). Fails with
// AppError::Io.
UniqueFd open_folder(const std::filesystem::path& path);

// Opens the folder `name` inside `dirfd` (a link there fails with ELOOP or
// ENOTDIR). Fails with AppError::Io.
UniqueFd open_folder_at(int dirfd, const std::string& name);

// Opens the folder `name` inside `dirfd`, making it (with `mode`) when it is
// missing; a link or a file standing at `name` is refused as open_folder_at
// refuses it.
UniqueFd make_folder_at(int dirfd, const std::string& name, unsigned mode = 0755);

// Opens the folder at `path`, making its last level (with `mode`) when it is
// missing; its parent must exist. A link standing at the last level is
// refused as open_folder_at refuses it. Fails with AppError::Io.
UniqueFd open_or_make_folder(const std::filesystem::path& path, unsigned mode = 0755);

// Removes the folder `name` inside `dirfd` with everything in it. Every
// level is opened relative to its parent without following links, and links
// inside are removed themselves, so nothing outside the folder is touched even
// when the tree changes meanwhile. What was removed before a failure stays
// removed. Fails with AppError::Io.
void remove_folder_tree_at(int dirfd, const std::string& name);

// The names of the regular files of the open folder `dirfd` (links, folders
// and other kinds left out), in the order the listing gives them. Fails with
// AppError::Io.
std::vector<std::string> list_regular_files(int dirfd);

// One entry of a folder as its listing gives it: no file is opened or looked
// at, so `type` may be DT_UNKNOWN on file systems that do not say.
struct ListedEntry {
  std::string name;
  unsigned char type;  // DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
  ino_t inode;
};

// Every entry of the open folder `dirfd` but "." and "..", in the order the
// listing gives them. Fails with AppError::Io.
std::vector<ListedEntry> list_entries_with_inodes(int dirfd);

// Opens the entry `name` of `dirfd` for reading without following a link
// (and, for a named pipe, without waiting for a writer). Fails with
// AppError::Io.
UniqueFd open_file_for_reading_at(int dirfd, const std::string& name);

// Reads what is there of the open file `fd`, up to `size` bytes, again when a
// signal cuts the read short; 0 at the end. Fails with AppError::Io.
size_t read_some(int fd, char* buffer, size_t size);

// Reads the regular file `name` inside `dirfd` whole. Fails with AppError::Io,
// or with file_too_large when it is longer than `max_bytes`.
std::string read_file_bytes_at(int dirfd, const std::string& name, uint64_t max_bytes = UINT64_MAX);
// The same into `out`, whose storage is reused.
void read_file_bytes_into_at(int dirfd, const std::string& name, std::string& out,
                             uint64_t max_bytes = UINT64_MAX);

// The same, requiring UTF-8 text (the detail of read_file_utf8 otherwise).
std::string read_file_utf8_at(int dirfd, const std::string& name, uint64_t max_bytes = UINT64_MAX);

// The atomic writer of write_file_atomic for the entry `name` of `dirfd`: a
// link standing at `name` is replaced, never written through. With
// `keep_mode` false, `mode` applies to an existing file too (a file of
// secrets is tightened on every write).
void write_file_atomic_at(int dirfd, const std::string& name, std::string_view bytes,
                          unsigned mode = 0644, bool keep_mode = true);

// Several files of one folder replaced together. `stage` writes each file in
// full to a temporary entry beside its target and syncs it; `commit` then
// renames them over their targets in staging order and syncs the folder. A
// failure while staging leaves every target as it was; temporaries that were
// never committed are removed when the set goes away. Each target keeps its
// permission bits, and a link standing at a target is replaced. Files may be
// staged from several threads at once.
class AtomicFileSet {
 public:
  // Opens the folder. Fails with AppError::Io.
  explicit AtomicFileSet(const std::filesystem::path& dir);
  ~AtomicFileSet();
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;

  // Fails with AppError::Io.
  void stage(const std::string& name, std::string_view bytes, unsigned mode = 0644);
  // Fails with AppError::Io; the files renamed before the failure stay new.
  void commit();

 private:
  struct Staged {
    std::string temp;
    std::string name;
    UniqueFd held;  // the temporary, locked until it is renamed
  };
  UniqueFd dir_;
  std::mutex mu_;
  std::vector<Staged> staged_;
};

// What every temporary of the atomic writer is called: "." + the target's
// name + this mark + 10 random lower-case letters and digits. No other
// program writes such names, so a sweep that takes only them takes nothing of
// anyone else's.
inline constexpr std::string_view kTemporaryMark = ".quorvelant-tmp-";

// True for the names the atomic writer gives its temporaries (and
// StagedFolder its folders).
bool is_temporary_name(std::string_view name);

// Removes the temporaries that atomic writes left in `dir` when their process
// died before the rename: every entry named as the atomic writer names its
// temporaries that no live writer holds (a writer holds its temporary locked
// from before its first byte until the rename; an empty one is removed once
// it is older than a minute), and every folder a StagedFolder left unpublished
// that no live one holds and that is older than a minute. Only in a sealed
// folder (below): a folder the user chose is never swept, whatever its
// entries are called. Never fails.
void remove_stale_temporaries(const std::filesystem::path& dir);
void remove_stale_temporaries_at(int dirfd);

// A folder filled under a temporary name beside the name it is to have (named
// as the atomic writer names its temporaries, so that no listing of the host
// takes it for the folder itself) and then given that name in one step: a
// reader of the parent folder finds nothing under the name until everything
// in it is written, whenever the process dies. It is locked (flock) while the
// object lives, so that no sweep of another process takes it; unpublished, it
// goes with everything in it when the object goes (or, after a crash, with the
// sweep of remove_stale_temporaries_at).
class StagedFolder {
 public:
  // Makes the folder, with `mode`, in the open folder `dirfd`. Fails with
  // AppError::Io.
  StagedFolder(int dirfd, const std::string& name, unsigned mode = 0755);
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  int fd() const { return folder_.get(); }
  // Syncs the folder and renames it to its name, replacing nothing, then syncs
  // the parent. False, with the folder left staged, when an entry of that
  // name exists; fails with AppError::Io.
  bool publish();

 private:
  UniqueFd parent_;
  std::string name_;
  std::string temp_;
  UniqueFd folder_;
  bool published_ = false;
};

// Folders whose whole tree belongs to the host (the books folder): every path
// below a sealed folder that the path-based functions above open (reads,
// atomic writes, open_folder, AtomicFileSet) is reached from the sealed
// folder's descriptor one component at a time, and a symbolic link met on the
// way, the last component included, is never followed (ELOOP/ENOTDIR, as a
// file that cannot be read). A ".." below the folder fails with ENOENT.
// `root` should be a resolved path (links above it are followed).
void seal_folder(const std::filesystem::path& root);

// Seals a folder of the data directory as it is named (an absolute `root`)
// and where it really lies (links above it resolved), so that paths built
// either way reach it through the same check. Never fails.
void seal_data_area(const std::filesystem::path& root);

// Opens `path` with `flags`, below a sealed folder as described above, else
// as ::open does. Fails with AppError::Io.
UniqueFd open_path(const std::filesystem::path& path, int flags, unsigned mode = 0);

// Holds an exclusive lock on an open folder, shared by every process and by
// every descriptor of this one (flock), until it goes away. The folder is
// locked rather than a file in it, because every write replaces its file.
class FolderLock {
 public:
  // Fails with AppError::Io.
  explicit FolderLock(int fd);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace qv
