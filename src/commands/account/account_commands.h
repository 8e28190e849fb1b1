// Commands of the account: its state and the chosen service address.
#pragma once

#include "lib/command.h"

namespace qv {

void register_account_commands(CommandTable& table);

}  // namespace qv
