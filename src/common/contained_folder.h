// Opening files below a folder without ever leaving it: a project folder whose
// tree another process may change while the host reads it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs_io.h"

namespace qv {

class ContainedFolder {
 public:
  // Opens the folder (links on the way to it followed: the caller chose it)
  // and notes where it really lies. Fails with AppError::Io.
  explicit ContainedFolder(const std::filesystem::path& root);

  int fd() const { return fd_.get(); }

  // Opens the entry at `rel` ('/'-separated, relative to the folder). Every
  // component is resolved from the folder's descriptor, and a symbolic link
  // is followed only as far as it stays inside; the check and the open are
  // one step, so a file swapped for a link meanwhile cannot lead outside.
  // With `status_only` the descriptor serves fstat and nothing else; else it
  // is open for reading (non-blocking, so a named pipe never waits). On
  // failure answers no descriptor and sets `error` to the errno value; a path
  // that leads outside, or is absolute, fails with ENOENT.
  UniqueFd open(std::string_view rel, int& error, bool status_only = false) const;

  // The regular file at `rel`, open for reading, or no descriptor when there
  // is none inside the folder (missing, not a regular file, leading outside).
  UniqueFd open_regular(std::string_view rel) const;

 private:
  UniqueFd walk(std::string_view rel, int final_flags, int& error) const;
  // The part of an absolute path below the folder, or false when it lies
  // elsewhere.
  bool strip_root(std::string_view absolute, std::string& rest) const;

  UniqueFd fd_;
  std::string real_root_;
};

}  // namespace qv
