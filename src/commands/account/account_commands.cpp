#include "commands/account/account_commands.h"

#include "services/account/account_state.h"
#include "services/account/reports.h"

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
  table.add("feedback_submit", K::Async, [](const Args& a, CommandContext& ctx) {
    account::Feedback f;
    f.category = a.text("category");
    f.title = a.text("title");
    f.body = a.text("body");
    f.contact = a.opt_text("contact");
    f.attach_logs = a.boolean("attachLogs");
    return CommandReply(account::submit_feedback(ctx.host, f));
  });
  table.add("account_report_crash", K::Async, [](const Args& a, CommandContext& ctx) {
    return CommandReply(account::report_crash(ctx.host, a.any("report")));
  });
  table.add("account_report_stats", K::Async, [](const Args& a, CommandContext& ctx) {
    return CommandReply(account::report_stats(ctx.host, a.json_list("events")));
  });
}

}  // namespace qv
