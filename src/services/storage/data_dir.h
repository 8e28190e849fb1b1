// Where the application keeps its books and projects: the data directory.
//
// The current data directory is the default folder ($XDG_DATA_HOME/Quorvelant)
// unless "data_dir_override.txt" in the default folder names another absolute
// folder. It is looked up afresh on every call; nothing is cached.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The default data directory (not created here). Fails with the message
// "Unable to resolve app data directory" when no per-user data folder is
// known.
std::filesystem::path default_data_dir();

// The override file inside the default data directory.
std::filesystem::path data_dir_override_file();

// The current data directory. When the override file names an absolute
// folder, that folder is created if missing; a folder that cannot be created
// fails with AppError::Io (the override stays in force, so it is reported
// rather than silently replaced by the default).
std::filesystem::path data_dir();

// The current data directory's "books" folder, created on demand.
std::filesystem::path books_dir();

// The current data directory's "projects" folder, created on demand. It is
// sealed (common/fs_io.h): no link below it is followed.
std::filesystem::path projects_dir();

// The host's folder for the project whose folder the text `source_path`
// names: "projects/<SHA-256 of the text>" below the current data directory,
// the text taken exactly as received. Nothing is created; the projects folder
// is sealed all the same.
std::filesystem::path project_data_dir(std::string_view source_path);

// The same folder, made when it is missing. A link or a file standing in its
// place is refused (AppError::Io), so the host never writes through it.
std::filesystem::path make_project_data_dir(std::string_view source_path);

// Creates "chapters", "assets", "exports" and "notes" inside a book folder
// (existing folders are fine). Fails with AppError::Io at the first failure.
void ensure_book_subdirs(const std::filesystem::path& book_dir);

// The current data directory's "exports" folder, created on demand and sealed.
std::filesystem::path default_exports_dir();

// True for a POSIX absolute path (one that begins with "/") without a NUL.
bool is_absolute_path(std::string_view text);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace qv
