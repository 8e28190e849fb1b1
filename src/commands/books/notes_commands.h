// Commands of the reader's notes: load, save, delete and the Markdown export.
#pragma once

#include "lib/command.h"

namespace qv {

void register_notes_commands(CommandTable& table);

}  // namespace qv
