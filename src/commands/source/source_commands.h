// Commands that read project sources: whole files, key-file checks, chapter
// source slices and fact-marker validation.
#pragma once

#include "lib/command.h"

namespace qv {

void register_source_commands(CommandTable& table);

}  // namespace qv
