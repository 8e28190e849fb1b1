// Shell extensions ("plugins") reached from pages through the bridge.
//
// The bridge protocol
// -------------------
// Every window's top-level page of the application's own origin gets the
// object `window.__QUORVELANT_INTERNALS__` (see ui/src/shell/core.ts for the
// typed page side). A page calls
//
//   __QUORVELANT_INTERNALS__.invoke(name, argsObject)  -> Promise
//
// * A name without the "plugin:" prefix is one of the application's commands
//   and goes to the dispatcher unchecked.
// * "plugin:<extension>|<operation>" is an operation of a shell extension. It
//   runs only when the window permissions grant it to the calling window's
//   label; otherwise the call is rejected with
//   "Command plugin:<extension>|<operation> not allowed by ACL".
//   A granted operation of an extension that is not registered, or that the
//   extension does not handle, is rejected with "Command {} not found".
//
// The promise resolves with the JSON reply, or rejects with the reply value of
// a failure (a string for every operation of the shell and every command).
//
// Channels carry many messages for one call (e.g. a streamed response body).
// The page creates one with `__QUORVELANT_INTERNALS__.channel(callback)`,
// which returns a numeric id, and passes `{"__channel__": id}` as an argument
// value (the `Channel` class of ui/src/shell/core.ts serialises itself to
// that). The extension turns that value into a ChannelSender with
// `call.channel("onEvent")` and sends messages to it from any thread. All
// messages to a page (channel messages, answers, events) are delivered on the
// GTK thread in the order in which they were sent, so messages sent before
// the answer arrive before it.
//
// Registering an extension
// ------------------------
// A file src/shell/<name>_plugin.cpp is compiled into the application
// automatically; if it needs libraries, an optional src/shell/<name>_plugin.cmake
// is included by the shell's CMake list and may add them with
//   target_link_libraries(quorvelant_shell PUBLIC <libs>)
// The file registers its handler with a static object:
//
//   static qv::shell::PluginRegistration reg("http", [](qv::shell::PluginCall call) {
//     if (call.operation == "fetch") { ... call.resolve(Json(...)); return; }
//     call.not_found();
//   });
//
// Handlers run on the GTK thread and must not block it: start long work
// elsewhere (call.host().runtime->spawn / spawn_blocking, or a thread of the
// extension's own) and answer from there; every member of PluginCall may be
// used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"

namespace qv {
struct HostContext;
}

namespace qv::shell {

class PageLink;

// Sends messages to one channel of one page. Copyable; thread-safe.
class ChannelSender {
 public:
  ChannelSender() = default;
  ChannelSender(std::shared_ptr<PageLink> page, int64_t id) : page_(std::move(page)), id_(id) {}
  // Queues `message` for the page's channel callback. Returns false (and
  // drops the message) once the page has gone away.
  bool send(Json message) const;
  int64_t id() const { return id_; }

 private:
  std::shared_ptr<PageLink> page_;
  int64_t id_ = 0;
};

// One call of an extension operation. Answer it exactly once with resolve,
// reject or not_found; later answers are ignored. A call that is never
// answered leaves the page waiting, so answer on every path.
class PluginCall {
 public:
  PluginCall(std::string plugin, std::string operation, Json args, std::shared_ptr<PageLink> page,
             int64_t call_id, HostContext* host);

  std::string plugin;     // "http" of "plugin:http|fetch"
  std::string operation;  // "fetch"
  Json args;              // the arguments object as the page sent it

  // The label of the calling window ("main", "reader-…").
  std::string window_label() const;

  void resolve(Json value) const;
  void reject(std::string message) const;
  // Rejects with "Command plugin:<plugin>|<operation> not found".
  void not_found() const;

  // The channel passed as argument `key`; throws AppError (message
  // "invalid args `<key>` for command `<name>`: expected a channel") when the
  // argument is not one.
  ChannelSender channel(std::string_view key) const;

  // False once the calling window has closed or its page was reloaded or
  // navigated elsewhere.
  bool page_alive() const;
  // Runs `fn` once on the GTK thread when the calling page goes away (soon,
  // on the GTK thread, if it is already gone). Use it to cancel work.
  void on_page_gone(std::function<void()> fn) const;

  // The host's long-lived services (task runtime, settings store).
  HostContext& host() const { return *host_; }

 private:
  std::shared_ptr<PageLink> page_;
  int64_t call_id_;
  HostContext* host_;
  std::shared_ptr<std::atomic<bool>> answered_;
};

using PluginHandler = std::function<void(PluginCall call)>;

// Registers an extension's handler under its name at static-initialisation
// time (one object per extension, at namespace scope of its source file).
class PluginRegistration {
 public:
  PluginRegistration(std::string name, PluginHandler handler);
};

// The handler registered under `name`, or null.
const PluginHandler* find_plugin(std::string_view name);

}  // namespace qv::shell
