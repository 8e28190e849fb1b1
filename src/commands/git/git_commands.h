// Commands of Git cloning: the git probe with the default parent folder, the
// destination preview and the clone itself.
#pragma once

#include "lib/command.h"

namespace qv {

void register_git_commands(CommandTable& table);

}  // namespace qv
