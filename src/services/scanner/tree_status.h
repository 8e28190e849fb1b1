// What a scan saw of a project folder, kept so that a later caller can tell
// from the status of a few entries alone, without reading any file, whether
// the folder still holds what was scanned:
// - every folder the walk entered (a folder's times change whenever an entry
//   is added to it, removed from it or renamed in it),
// - every file whose content the scan read (its times and size change with
//   its content; links are followed, as the scan reads through them),
// - the files of the root that the scan reads beside its walk (the ignore
//   file and the manifests), present or not.
// Each is compared by device, inode, size, and write and change times to the
// nanosecond. A change time cannot be set back by hand, so an edit that keeps
// a file's size and write time is still seen.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct EntryStatus {
  int error = 0;  // the status could not be read (ENOENT: the entry is missing)
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t written_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const EntryStatus&) const = default;
};

EntryStatus entry_status_of(const struct stat& st);

class TreeStatus {
 public:
  // Starts a record of the tree as it is from now on.
  TreeStatus();

  // A folder entered by the walk, its path relative to the root ("" for the
  // root, else "a/b/"), with its status (links not followed), or null when
  // its status or listing could not be read.
  void add_folder(std::string_view prefix, const struct stat* status);
  // A file read through its path relative to the root (links followed),
  // with the status taken with its content.
  void add_file(std::string_view rel, const EntryStatus& status);
  // A file whose status could not be taken with its content: the tree can
  // never be shown to be unchanged.
  void add_unknown() { complete_ = false; }
  // Room for `files` more files whose paths take about `path_bytes` in all.
  void reserve(size_t files, size_t path_bytes) {
    entries_.reserve(entries_.size() + files);
    paths_.reserve(paths_.size() + path_bytes);
  }
  // Reads the status of a file of the root now, present or not.
  void add_root_file(const std::string& root, std::string_view name);

  size_t size() const { return entries_.size(); }

  // True when the record can vouch for the tree: every entry's status was
  // taken, and none had been written later than two seconds before the
  // record started. File systems keep times in ticks (of up to two seconds),
  // and an entry written again within the tick of its last write would keep
  // both its times; one written earlier gets a new write time.
  bool usable() const;

  // True when the record is usable and every entry under `root` still has
  // the status recorded. Reads statuses only, on several threads.
  bool still_current(const std::string& root) const;

  // A file read by the walk whose status is no longer the one recorded.
  struct ChangedFile {
    std::string rel;
    EntryStatus now;
  };
  // The files whose status has changed, when the record is usable and only
  // files read by the walk have changed (at most `limit` of them): no folder,
  // so no entry was added, removed or renamed, and none of the root's files
  // read beside the walk. Otherwise nothing. Given `folders_changed`, folders
  // that are still there may have changed too, and it tells whether one has.
  // Reads statuses only, on several threads.
  std::optional<std::vector<ChangedFile>> changed_files(const std::string& root, size_t limit,
                                                        bool* folders_changed = nullptr) const;

  // Takes over the entries of `earlier`, with the statuses of `files` (as
  // taken with their contents) in place of the ones recorded there. This
  // record keeps its own start, so it is to be started before `files` were
  // found changed.
  void take_entries(const TreeStatus& earlier, const std::vector<ChangedFile>& files);
  // The same for every entry but the folders, which this record has from a
  // walk of its own.
  void take_files(const TreeStatus& earlier, const std::vector<ChangedFile>& files);

 private:
  enum class Kind : uint8_t { Folder, File, RootFile };
  struct Entry {
    size_t path_at;  // offset of the NUL-terminated relative path in `paths_`
    Kind kind;       // links are followed for files, not for folders
    EntryStatus status;
  };
  void add(std::string_view rel, Kind kind, const EntryStatus& status);

  int64_t started_ns_;
  int64_t latest_ns_ = 0;  // the latest write or change time recorded
  bool complete_ = true;
  std::string paths_;
  std::vector<Entry> entries_;
};

}  // namespace qv
