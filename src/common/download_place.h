// Where a finished download goes in the user's downloads folder. The web view
// writes a download into a folder of the host's own first; only the whole
// file is then given a name in the downloads folder, and that name is one no
// entry of the folder holds: a link there (dangling or not), a named pipe or a
// folder takes its name as a file does, and nothing is ever written through a
// link.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs_io.h"

namespace qv {

// The last component of the name a page suggested; "download" when nothing
// usable is left (an empty name, ".", ".." or only separators).
std::string download_file_name(std::string_view suggested);

// "name.ext" for n = 1, else "name (n).ext" ("name (n)" without an
// extension; a leading dot does not start an extension).
std::string download_candidate(const std::string& name, int n);

// Gives the finished file `staged` the first candidate name of `name` that
// no entry of `folder` holds, in one step that replaces nothing: a rename
// when both lie on one file system, else a copy into an unnamed file of
// `folder` that is named once whole (or, where the file system has no
// unnamed files, into a file created exclusively, removed on failure).
// `staged` is gone afterwards. Answers the path taken. Fails with
// AppError::Io; `staged` stays then.
std::filesystem::path place_download(const std::filesystem::path& staged,
                                     const std::filesystem::path& folder, const std::string& name);

// A private folder for one download, inside `home` (made with mode 0700 when
// missing): a fresh "dl-XXXXXX" the web view writes into, locked while the
// download runs so that a sweep of `home` passes it by. Removed with what is
// left in it when the object goes away.
class DownloadStaging {
 public:
  // Fails with AppError::Io.
  explicit DownloadStaging(const std::filesystem::path& home);
  ~DownloadStaging();
  DownloadStaging(const DownloadStaging&) = delete;
  DownloadStaging& operator=(const DownloadStaging&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  UniqueFd held_;
};

// Removes the staging folders of `home` that no live download holds (left by
// a process that died mid-download). Touches nothing but "dl-" folders made
// by DownloadStaging; never fails.
void sweep_download_staging(const std::filesystem::path& home);

}  // namespace qv
