// Routes every named command from a window to its handler.
//
// Synchronous commands run one at a time, in arrival order, on the runtime's
// command thread; asynchronous ones run on its worker threads and may overlap.
// Either way the call is answered exactly once through its responder, from the
// thread that ran it. Thread-safe: calls may arrive from any thread.
#pragma once

#include "lib/command.h"
#include "lib/runtime.h"

namespace qv {

class Dispatcher {
 public:
  Dispatcher(HostContext& host, const CommandTable& table);

  // Hands a call to its handler. Returns false, leaving the call unanswered,
  // when no command has that name (compared byte for byte).
  bool invoke_handler(CommandCall call);

  // invoke_handler, answering an unknown name with "Command {} not found".
  void dispatch(CommandCall call);

  // Runs one call on the calling thread and answers it (the body shared by
  // both kinds).
  void run_now(const CommandSpec& spec, CommandCall& call);

 private:
  HostContext& host_;
  const CommandTable& table_;
};

// The text of a failed argument read.
std::string argument_error_text(const ArgError& e, std::string_view command);

}  // namespace qv
