// The export folder chosen once for all books (settings key
// `export_directory`); without one, exports go to the data directory's
// "exports" folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace qv {

struct HostContext;

// The chosen folder: the stored text, trimmed, when it is an absolute path;
// none otherwise (also when the store cannot be used).
std::optional<std::filesystem::path> read_export_directory(HostContext& host);

// {exportDirectory, defaultMode, defaultDirectoryHint}; never fails.
nlohmann::ordered_json get_export_settings(HostContext& host);

// Validates, creates and stores the folder; saves at once.
void set_export_directory(HostContext& host, const std::string& directory);

// Forgets the chosen folder; saves at once.
void clear_export_directory(HostContext& host);

}  // namespace qv
