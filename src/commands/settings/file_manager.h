// Showing a path in the desktop's file manager.
#pragma once

#include <string>
#include <string_view>

namespace qv {

struct FileManagerTarget {
  std::string path;
  // An existing regular file, to be shown selected in its folder; otherwise
  // the path itself is opened.
  bool select_file = false;
};

// Trims the path (a blank one fails with "路径不能为空"), creates the folder a
// missing path stands for (its parent when the last component has an
// extension, else the path itself; failures ignored) and decides how to
// show it.
FileManagerTarget prepare_file_manager_target(std::string_view path);

// A file is shown selected through the FileManager1 D-Bus service of the
// session; without one (or when it refuses) its folder is opened with the
// default handler, as is a folder. Fails with "打开资源管理器失败: {}".
// Never runs a shell; the D-Bus call is bounded by a timeout.
void show_in_file_manager(const FileManagerTarget& target);

}  // namespace qv
