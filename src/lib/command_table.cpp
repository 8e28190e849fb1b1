// The host's command table: each area registers its commands here.
#include "lib/command.h"

namespace qv {

void register_all_commands(CommandTable& table) {
  (void)table;
}

}  // namespace qv
