/*
 * Takes a call from lookup to answer. invoke_handler finds the command and hands run_now to the
 * runtime, through run_serial for Sync commands and spawn for Async ones; dispatch itself answers
 * an unknown name. run_now turns the handler's reply or exception into one answer. The job holds
 * plain pointers to the dispatcher and the table's entry, so both must outlive it.
 */
#include "lib/dispatcher.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "common/app_error.h"
#include "common/text.h"

namespace qv {

std::string argument_error_text(const ArgError& e, std::string_view command) {
  return "invalid args `" + e.key + "` for command `" + std::string(command) + "`: " + e.reason;
}

Dispatcher::Dispatcher(HostContext& host, const CommandTable& table) : host_(host), table_(table) {}

void Dispatcher::run_now(const CommandSpec& spec, CommandCall& call) {
  bool ok = false;
  std::optional<CommandReply> reply;
  std::string failure;
  try {
    Args args(call.name, call.bytes_payload ? nullptr : &call.args, &call.repeated_keys);
    CommandContext ctx{host_, call.window_label, call.when_page_gone};
    reply.emplace(spec.handler(args, ctx));
    ok = true;
  } catch (const ArgError& e) {
    failure = argument_error_text(e, call.name);
  } catch (const AppError& e) {
    failure = e.text();
  } catch (const std::exception& e) {
    // A fault in a handler must still answer the page, not leave it waiting.
    std::fprintf(stderr, "command %s failed unexpectedly: %s\n", call.name.c_str(), e.what());
    failure = std::string("command ") + call.name + " failed: " + e.what();
  }
  // A reply that cannot be serialised (a string that is not UTF-8) fails the
  // call instead of breaking the bridge.
  std::string text;
  if (ok) {
    try {
      // Only a call answered with a value still needs the reply afterwards.
      text = call.text_responder ? std::move(*reply).text() : reply->text();
    } catch (const AppError& e) {
      ok = false;
      failure = e.text();
    }
  }
  // This runs outside the try blocks, so the failure text, which may quote the call's own input,
  // goes through utf8_lossy before it is serialised.
  if (!ok) text = to_compact_json(Json(utf8_lossy(failure)));
  if (call.text_responder) {
    call.text_responder(ok, text);
  } else if (call.responder) {
    call.responder(ok, ok ? reply->value() : Json(utf8_lossy(failure)));
  }
}

bool Dispatcher::invoke_handler(CommandCall call) {
  const CommandSpec* spec = table_.find(call.name);
  // Nothing is answered here: false leaves the answer to the caller.
  if (!spec) return false;
  // Copies of the job share one CommandCall instead of copying its arguments.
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
  // Copied before the call is moved away below. invoke_handler returns false only before it queues
  // anything, so the answer given here cannot be a second one.
  Responder responder = call.responder;
  TextResponder text_responder = call.text_responder;
  std::string name = call.name;
  if (invoke_handler(std::move(call))) return;
  Json message("Command " + utf8_lossy(name) + " not found");
  if (text_responder) {
    text_responder(false, to_compact_json(message));
  } else if (responder) {
    responder(false, std::move(message));
  }
}

}  // namespace qv
