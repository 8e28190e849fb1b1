// Project files named by paths that come from the user interface or from a
// language model. Such a path must be relative, must not contain "..", and
// must lead (symbolic links included) to a file inside the project folder;
// any other path is treated as a missing file.
#pragma once

#include <string>
#include <string_view>

#include "common/contained_folder.h"

namespace qv {

// True when the text, with '\' read as '/', is a relative path without ".."
// components or NUL characters.
bool is_plain_relative_path(std::string_view path);

// The project folder `source_path`; fails with "Not a directory: {}" (the
// path as given) when it is no folder.
ContainedFolder open_project_folder(const std::string& source_path);

// The regular file `path` of the project (no search by name), opened for
// reading from the project folder's descriptor; no descriptor when it does
// not exist, is not a regular file or lies outside the project.
UniqueFd open_project_file(const ContainedFolder& project, std::string_view path);

// True when `path` names such a file (whether or not it can be read).
bool is_project_file(const ContainedFolder& project, std::string_view path);

}  // namespace qv
