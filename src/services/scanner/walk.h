// The walk of a project folder shared by the file listing and the scanner.
//
// Depth first from the root, one status query (following links) per entry,
// links never followed into folders. Every entry, folders included, is first
// tested against the exclusion set; an excluded folder is not entered. Of the
// entries that remain, the walk yields those that are not folders and pass the
// file filter: a regular file is kept when it is source, configuration or
// documentation and has no binary extension; an entry whose status cannot be
// read, or that is neither folder nor regular file, is always kept.
//
// A symbolic link that leads outside the project folder (once every link on
// the way is resolved) is yielded with `outside` set and its status unread.
//
// Folders that cannot be listed are skipped silently. With `sorted`, the
// entries of each folder come in byte order of their names; otherwise in the
// order the file system lists them.
//
// A walker is used by one thread at a time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/scanner/exclusion.h"

namespace qv {

struct WalkFile {
  // The path relative to the root: raw name bytes joined with '/'.
  std::string rel;
  // The status (links followed) could be read; otherwise `stat_errno` says why.
  bool stat_ok = false;
  int stat_errno = 0;
  bool regular = false;
  uint64_t size = 0;
  // Last write, in whole seconds since the Unix epoch (rounded down).
  int64_t mtime_sec = 0;
  bool mtime_before_epoch = false;
  // The status is still to be read (see WalkStatus::Deferred).
  bool status_deferred = false;
  // A symbolic link that leads outside the project: yielded so that callers
  // can report it, never to be read or counted.
  bool outside = false;
};

// How much of an entry's status the walk reads itself.
enum class WalkStatus {
  // Every entry's status, with sizes and times.
  Full,
  // Enough to tell files from folders: a regular file as the folder listing
  // reports it needs no query of its own once the folder has answered one.
  NoTimes,
  // As NoTimes, and links and special files are yielded with
  // `status_deferred`; complete_status reads their status (and the sizes and
  // times of regular files) later, on any thread.
  Deferred,
};

// Fills the status fields of `file` from a status read with links followed.
void fill_status(WalkFile& file, const struct stat& st);

// Reads the status of a file yielded with `status_deferred` (`path` is the root
// joined with `rel`). False when the entry is not a file the walk keeps after
// all (a link to a folder, a dropped file); then it is to be passed over.
bool complete_status(const std::string& path, WalkFile& file);

// The keep rule for one entry that is not a folder, given its status.
bool walk_keeps_file(std::string_view rel, bool stat_ok, bool regular);

// The walk's entry predicate for a path (the root joined with a relative
// part): false when excluded, when it is a regular file the filter drops, or
// when it is a link that leads outside the project.
bool walk_entry_filter(const std::filesystem::path& path, const std::filesystem::path& root,
                       const ExclusionSet& set);

// Told of every folder the walk enters, as it enters it: its path relative to
// the root ("" for the root, else "a/b/") and its status, or null when that
// could not be read.
using FolderSeen = std::function<void(std::string_view prefix, const struct stat* status)>;

class ProjectWalker {
 public:
  ProjectWalker(const std::filesystem::path& root, const ExclusionSet& set, bool sorted,
                WalkStatus status = WalkStatus::Full, FolderSeen seen = {});
  ~ProjectWalker();
  ProjectWalker(const ProjectWalker&) = delete;
  ProjectWalker& operator=(const ProjectWalker&) = delete;

  // The next kept entry that is not a folder; false once the walk is over.
  bool next(WalkFile& out);

 private:
  struct Frame;
  void push_folder(int fd, std::string prefix);
  const ExclusionSet& set_;
  std::string root_prefix_;  // the root as given, ending in '/'
  std::string real_root_;    // the root with every link resolved
  bool sorted_;
  WalkStatus status_;
  FolderSeen seen_;
  std::vector<std::unique_ptr<Frame>> stack_;
};

// The folder with every link resolved, or "" when it cannot be resolved.
std::string real_folder(const std::string& folder);

// True when `path` (a link, or a path through links) resolves to `real_root`
// or a path below it; a path that cannot be resolved (a dangling link) counts
// as inside, since nothing outside can be read through it.
bool resolves_inside(const std::string& path, const std::string& real_root);

// The text of a relative path as results carry it: invalid name bytes become
// U+FFFD and '\' becomes '/'.
std::string rel_text(std::string_view rel);

}  // namespace qv
