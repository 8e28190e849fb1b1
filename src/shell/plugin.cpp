/*
 * Keeps the extensions' handlers by name and carries their answers and channel messages back to
 * the calling page. Registration objects fill the map during static initialisation; later lookups
 * return a pointer into it. A PluginCall and its copies share one answered flag, so the first
 * answer goes to the page link and later ones are dropped. A ChannelSender made from a call holds
 * the same page link and can send repeatedly while the page is alive.
 */
#include "shell/plugin.h"

#include <map>
#include <mutex>

#include "common/app_error.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

std::map<std::string, PluginHandler, std::less<>>& registry() {
  // Built on first use, so registrations in other source files work whatever the order of static
  // initialisation.
  static std::map<std::string, PluginHandler, std::less<>> plugins;
  return plugins;
}

}  // namespace

PluginRegistration::PluginRegistration(std::string name, PluginHandler handler) {
  registry()[std::move(name)] = std::move(handler);
}

const PluginHandler* find_plugin(std::string_view name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : &it->second;
}

bool ChannelSender::send(Json message) const {
  if (!page_ || !page_->alive()) return false;
  Json m = Json::object();
  m["kind"] = "channel";
  m["id"] = id_;
  m["message"] = std::move(message);
  page_->deliver(m);
  return true;
}

PluginCall::PluginCall(std::string plugin_name, std::string operation_name, Json arguments,
                       std::shared_ptr<PageLink> page, int64_t call_id, HostContext* host)
    : plugin(std::move(plugin_name)),
      operation(std::move(operation_name)),
      args(std::move(arguments)),
      page_(std::move(page)),
      call_id_(call_id),
      host_(host),
      answered_(std::make_shared<std::atomic<bool>>(false)) {}

std::string PluginCall::window_label() const {
  return page_->label();
}

void PluginCall::resolve(Json value) const {
  // exchange sets the flag and returns its old value in one step, so of two threads answering at
  // once only one delivers.
  if (answered_->exchange(true)) return;
  page_->deliver_reply(call_id_, true, std::move(value));
}

void PluginCall::reject(std::string message) const {
  if (answered_->exchange(true)) return;
  page_->deliver_reply(call_id_, false, Json(std::move(message)));
}

void PluginCall::not_found() const {
  reject("Command plugin:" + plugin + "|" + operation + " not found");
}

ChannelSender PluginCall::channel(std::string_view key) const {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_object()) {
      auto id = it->find("__channel__");
      if (id != it->end() && id->is_number_integer()) {
        // With key "onEvent", the arguments {"onEvent": {"__channel__": 7}} give a sender for id
        // 7.
        return ChannelSender(page_, id->get<int64_t>());
      }
    }
  }
  throw AppError::message("invalid args `" + std::string(key) + "` for command `plugin:" + plugin +
                          "|" + operation + "`: expected a channel");
}

bool PluginCall::page_alive() const {
  return page_->alive();
}

void PluginCall::on_page_gone(std::function<void()> fn) const {
  page_->on_gone(std::move(fn));
}

}  // namespace qv::shell
