#include "commands/account/account_commands.h"

#include "services/account/account_state.h"

namespace qv {

void register_account_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("account_get_state", K::Async, [](const Args&, CommandContext& ctx) {
    return CommandReply::ordered(account::account_get_state(ctx.host));
  });
  table.add("account_set_api_base", K::Async, [](const Args& a, CommandContext& ctx) {
    account::account_set_api_base(ctx.host, a.text("apiBase"));
    return CommandReply(nullptr);
  });
}

}  // namespace qv
