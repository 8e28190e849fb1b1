// Commands of the account: its state, the chosen service address, and the
// feedback, crash and statistics reports.
#pragma once

#include "lib/command.h"

namespace qv {

void register_account_commands(CommandTable& table);

}  // namespace qv
