// Commands of the book reader: its reading position and the book search.
#pragma once

#include "lib/command.h"

namespace qv {

void register_reader_commands(CommandTable& table);

}  // namespace qv
