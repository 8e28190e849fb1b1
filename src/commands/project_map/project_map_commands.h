// Commands of the project map: loading the map of a book or of a source
// folder, building the heuristic maps from a scan or from a book, and storing
// a map the interface built. All run synchronously and answer the map in its
// compact reply form (saving answers null).
#pragma once

#include "lib/command.h"

namespace qv {

void register_project_map_commands(CommandTable& table);

}  // namespace qv
