// Describing, moving and resetting the data directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace qv {

// The trimmed absolute path named by the override file in `default_dir`, or
// none when the file is missing, unreadable, not UTF-8, blank or relative.
std::optional<std::string> read_data_dir_override(const std::filesystem::path& default_dir);

// Books under a "books" folder: entries two levels down (group, then book)
// that hold a "meta.json". Groups that are links are not looked into. Never
// fails; an unreadable folder counts 0.
uint64_t count_books(const std::filesystem::path& books);

// Copies a folder tree into `target` (created when missing). Files replace
// files of the same name; symbolic links are copied as links; what the target
// holds besides is left alone. Fails with AppError::Io at the first failure,
// naming the entry.
void copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

struct DataDirInfo {
  std::string current_data_dir;
  bool is_custom = false;
  std::string default_data_dir;
  std::string books_dir;
  std::string exports_dir;
  std::string projects_dir;
  uint64_t existing_books_count_in_default = 0;
  uint64_t current_books_count = 0;
};

// Describes the current data directory, creating its "books", "exports" and
// "projects" folders.
DataDirInfo data_dir_info();

// The reply form, keys in declared order.
nlohmann::ordered_json data_dir_info_to_json(const DataDirInfo& info);

// Makes `directory` the data directory, first copying "books" and "projects"
// of the current one into it when `migrate_existing` is set.
DataDirInfo set_data_directory(const std::string& directory, bool migrate_existing);

// Returns to the default data directory; nothing is copied back.
DataDirInfo reset_data_directory();

}  // namespace qv
