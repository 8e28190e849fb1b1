// Builds large project trees for the limit tests with the cheapest calls:
// empty files, few folders.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qv::test {

// Creates `count` empty files named f<i><ext> in folders d<k> of `per_folder`
// files each, below `root`.
inline void make_empty_files(const std::filesystem::path& root, size_t count,
                             const std::string& ext, size_t per_folder = 2000) {
  std::filesystem::create_directories(root);
  std::string folder;
  for (size_t i = 0; i < count; ++i) {
    if (i % per_folder == 0) {
      folder = (root / ("d" + std::to_string(i / per_folder))).string();
      if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir");
    }
    std::string file = folder + "/f" + std::to_string(i) + ext;
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + file);
    ::close(fd);
  }
}

}  // namespace qv::test
