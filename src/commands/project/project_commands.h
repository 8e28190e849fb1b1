// Commands of project intake that walk a whole project folder: the file
// listing and the scan. Both run their walk on the runtime's pool for blocking
// work.
#pragma once

#include "lib/command.h"

namespace qv {

void register_project_commands(CommandTable& table);

}  // namespace qv
