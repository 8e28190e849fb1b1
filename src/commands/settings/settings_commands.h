// Commands of the settings: model settings, data directory, export folder,
// file manager and application paths.
#pragma once

#include "lib/command.h"

namespace qv {

void register_settings_commands(CommandTable& table);

}  // namespace qv
