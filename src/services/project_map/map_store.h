// Where project maps are kept: one copy per source folder under the data
// directory ("projects/<SHA-256 of the sourcePath text>/project-map.json") and
// one in a book folder ("<book>/project-map.json"). The source key is the
// digest of the text exactly as received, so two spellings of one folder are
// two projects. Reading never creates a folder; the project's folder is made
// when a map is written into it. Every write is atomic.
//
// These functions are called by synchronous commands, which run one at a time;
// the last write of a copy wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/project_map/project_map.h"

namespace qv {

inline constexpr const char* kProjectMapFile = "project-map.json";

// The project's folder under the current data directory's "projects" folder;
// nothing is created. Fails with the data directory's error.
std::filesystem::path project_map_dir(std::string_view source_path);

// The source copy's path, after creating its folder with every missing
// parent. Fails with the data directory's error or AppError::Io.
std::filesystem::path project_map_path(std::string_view source_path);

// The map of a regular file at `path` that reads as a map, else nothing.
std::optional<ProjectMap> read_stored_project_map(const std::filesystem::path& path);

// Writes a map that a heuristic builder made over `path`. A file there that
// holds something but does not read as a map (a torn write, a hand edit) is
// first moved aside in its folder as "project-map.json.unreadable-{UTC time}",
// so no stored map is lost to a rebuild. Fails with AppError::Io or Json.
void write_built_project_map(const std::filesystem::path& path, const ProjectMap& map);

// The same with the map's file text already made (one text for several copies).
void write_built_project_map_text(const std::filesystem::path& path, const std::string& text);

// The map for a source folder: the book's copy when `book_path` names a book
// folder whose copy reads and holds at least one module, else the source copy
// whatever it holds. Fails with the data directory's error, or with
// "项目地图尚未生成。请使用 AI 生成项目地图。" when neither copy is usable.
ProjectMap load_project_map_for_source(std::string_view source_path,
                                       const std::optional<std::string>& book_path);

// Stores a map: the source copy first (failures fail the call), then, when
// `book_path` names a book folder, the book's copy (a failure there fails the
// call and keeps the source copy). A book path that names no book folder is
// skipped without a word.
void save_project_map(std::string_view source_path, const std::optional<std::string>& book_path,
                      const ProjectMap& map);

}  // namespace qv
