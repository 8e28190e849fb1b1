#include "lib/dispatcher.h"

#include <cstdio>
#include <memory>

#include "common/app_error.h"

namespace qv {

std::string argument_error_text(const ArgError& e, std::string_view command) {
  return "invalid args `" + e.key + "` for command `" + std::string(command) + "`: " + e.reason;
}

Dispatcher::Dispatcher(HostContext& host, const CommandTable& table) : host_(host), table_(table) {}

void Dispatcher::run_now(const CommandSpec& spec, CommandCall& call) {
  bool ok = false;
  Json reply;
  try {
    Args args(call.name, call.bytes_payload ? nullptr : &call.args);
    CommandContext ctx{host_, call.window_label};
    reply = spec.handler(args, ctx);
    ok = true;
  } catch (const ArgError& e) {
    reply = argument_error_text(e, call.name);
  } catch (const AppError& e) {
    reply = e.text();
  } catch (const std::exception& e) {
    // A fault in a handler must still answer the page, not leave it waiting.
    std::fprintf(stderr, "command %s failed unexpectedly: %s\n", call.name.c_str(), e.what());
    reply = std::string("command ") + call.name + " failed: " + e.what();
  }
  if (ok) {
    // A reply that cannot be serialised (a string that is not UTF-8) fails the
    // call instead of breaking the bridge.
    try {
      (void)to_compact_json(reply);
    } catch (const AppError& e) {
      ok = false;
      reply = e.text();
    }
  }
  if (call.responder) call.responder(ok, std::move(reply));
}

bool Dispatcher::invoke_handler(CommandCall call) {
  const CommandSpec* spec = table_.find(call.name);
  if (!spec) return false;
  auto shared = std::make_shared<CommandCall>(std::move(call));
  auto job = [this, spec, shared] { run_now(*spec, *shared); };
  if (spec->kind == CommandKind::Sync) {
    host_.runtime->run_serial(std::move(job));
  } else {
    host_.runtime->spawn(std::move(job));
  }
  return true;
}

void Dispatcher::dispatch(CommandCall call) {
  Responder responder = call.responder;
  std::string name = call.name;
  if (!invoke_handler(std::move(call)) && responder) {
    responder(false, Json("Command " + name + " not found"));
  }
}

}  // namespace qv
