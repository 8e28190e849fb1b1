// Commands of the knowledge index: building and ensuring it, the queries over
// it, the unified search, and the store of four-layer explanations.
#pragma once

#include "lib/command.h"

namespace qv {

void register_knowledge_commands(CommandTable& table);

}  // namespace qv
