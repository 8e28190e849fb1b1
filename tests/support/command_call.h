// Test helper: one command through a dispatcher, waiting for its answer.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "lib/dispatcher.h"

namespace qv::test {

struct CommandResult {
  bool ok = false;
  Json value;
};

// Dispatches `name` with `args` as the main window would and waits (at most a
// minute) for the answer; a call that never answers fails the result.
// `repeated` holds the keys the arguments' text gave twice (see
// call_command_json).
inline CommandResult call_command(Dispatcher& dispatcher, const std::string& name,
                                  const Json& args = Json::object(),
                                  RepeatedJsonKeys repeated = {}) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  CommandCall call;
  call.name = name;
  call.args = args;
  call.repeated_keys = std::move(repeated);
  call.window_label = "main";
  call.responder = [promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); };
  dispatcher.dispatch(std::move(call));
  if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    return {false, Json("no answer from " + name)};
  }
  return answer.get();
}

// The same with the arguments as JSON text, read as the bridge and qv-invoke
// read them (repeated keys noted).
inline CommandResult call_command_json(Dispatcher& dispatcher, const std::string& name,
                                       std::string_view args_text) {
  RepeatedJsonKeys repeated;
  Json args = parse_json_strict(args_text, &repeated);
  return call_command(dispatcher, name, args, std::move(repeated));
}

// The same, answered as the bridge sends it to the page: the compact JSON text
// of the reply (records keep their declared key order) or of the failure.
struct CommandTextResult {
  bool ok = false;
  std::string text;
};

inline CommandTextResult call_command_text(Dispatcher& dispatcher, const std::string& name,
                                           const Json& args = Json::object()) {
  auto promise = std::make_shared<std::promise<CommandTextResult>>();
  auto answer = promise->get_future();
  CommandCall call;
  call.name = name;
  call.args = args;
  call.window_label = "main";
  call.text_responder = [promise](bool ok, const std::string& text) {
    promise->set_value({ok, text});
  };
  dispatcher.dispatch(std::move(call));
  if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    return {false, "no answer from " + name};
  }
  return answer.get();
}

}  // namespace qv::test
