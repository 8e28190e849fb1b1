// Project files named by paths that come from the user interface or from a
// language model. Such a path must be relative, must not contain "..", and
// must lead (symbolic links included) to a file inside the project folder;
// any other path is treated as a missing file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// True when the text, with '\' read as '/', is a relative path without ".."
// components or NUL characters.
bool is_plain_relative_path(std::string_view path);

// True when the existing `file` lies inside the folder `root` once both are
// fully resolved (symbolic links followed).
bool is_inside_folder(const std::filesystem::path& root, const std::filesystem::path& file);

// The regular file `root`/`path` (no search by name), or an empty path when it
// does not exist, is not a regular file or lies outside the project.
std::filesystem::path project_regular_file(const std::filesystem::path& root,
                                           std::string_view path);

}  // namespace qv
