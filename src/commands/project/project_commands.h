// Commands that read a whole project folder: the file listing, the scan and
// the change radar. Each runs its work on the runtime's pool for blocking
// work.
#pragma once

#include "lib/command.h"

namespace qv {

void register_project_commands(CommandTable& table);

}  // namespace qv
