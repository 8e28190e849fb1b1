// Commands of the account: its state and session, the chosen service address,
// sign-in, identifier and password management, and the feedback, crash and
// statistics reports.
#pragma once

#include "lib/command.h"

namespace qv {

void register_account_commands(CommandTable& table);

}  // namespace qv
