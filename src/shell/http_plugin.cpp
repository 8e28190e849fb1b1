// The HTTP extension: pages' requests carried out by the host, within the
// configured URL scope, with the body streamed back through a channel.
//
// A request lives in the table from "fetch" until its body has been handed
// over (or it failed, was cancelled, or its page went away). The transfer runs
// on a thread of its own, so a generation that streams for minutes holds no
// pool thread; body pieces that arrive before the page asks for the body are
// kept until it does.
#include <glib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "services/http/http_client.h"
#include "services/http/http_scope.h"
#include "shell/plugin.h"

namespace qv::shell {
namespace {

// State shared by the transfer thread and the page's calls. rid and request are set before the
// thread starts; mu guards the fields declared below it. Whichever side comes first leaves its
// half here: the thread a head, pieces or an error, the page a waiting call or a channel.
struct PendingFetch {
  int64_t rid = 0;
  http::Request request;
  std::shared_ptr<http::CancelToken> cancel = std::make_shared<http::CancelToken>();

  std::mutex mu;
  std::optional<http::ResponseHead> head;
  std::optional<std::string> error;
  bool done = false;
  std::deque<std::string> buffered;  // base64 pieces waiting for a reader
  std::optional<ChannelSender> channel;
  std::optional<PluginCall> send_waiter;
  std::optional<PluginCall> body_waiter;
};

// Has a lock of its own, and no code here holds it together with a PendingFetch's mu, so the two
// cannot deadlock. Callers get a shared_ptr, so erasing an entry leaves a running transfer's state
// intact.
class FetchTable {
 public:
  int64_t add(std::shared_ptr<PendingFetch> p) {
    std::lock_guard lock(mu_);
    p->rid = next_++;
    table_[p->rid] = p;
    return p->rid;
  }
  std::shared_ptr<PendingFetch> find(int64_t rid) {
    std::lock_guard lock(mu_);
    auto it = table_.find(rid);
    return it == table_.end() ? nullptr : it->second;
  }
  void erase(int64_t rid) {
    std::lock_guard lock(mu_);
    table_.erase(rid);
  }

 private:
  std::mutex mu_;
  int64_t next_ = 1;
  std::map<int64_t, std::shared_ptr<PendingFetch>> table_;
};

// Never destroyed: transfers on their own threads may outlive static teardown.
FetchTable& fetches() {
  static FetchTable* table = new FetchTable();
  return *table;
}

// Each body piece is encoded separately and so carries its own padding: a one-byte piece "a"
// becomes "YQ==". A reader has to decode piece by piece, not join the texts first.
std::string to_base64(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(encoded);
  g_free(encoded);
  return out;
}

std::string from_base64(const std::string& text) {
  gsize len = 0;
  guchar* decoded = g_base64_decode(text.c_str(), &len);
  // The length is passed along because decoded bytes may contain zeros, which would otherwise end
  // the string early.
  std::string out(reinterpret_cast<const char*>(decoded), len);
  g_free(decoded);
  return out;
}

Json head_json(const http::ResponseHead& head, int64_t rid) {
  Json headers = Json::array();
  // A list of pairs, not an object, keeps the order and repeated names such as Set-Cookie.
  for (const http::Header& h : head.headers) headers.push_back(Json::array({h.name, h.value}));
  return Json{{"status", head.status},
              {"statusText", head.status_text},
              {"url", head.url},
              {"headers", std::move(headers)},
              {"rid", rid}};
}

// Reads clientConfig {method, url, headers: [[name, value]…], body: base64|null,
// maxRedirects?}.
http::Request read_client_config(const Json& args) {
  auto bad = [](const std::string& reason) {
    return std::runtime_error("invalid args `clientConfig` for command `plugin:http|fetch`: " +
                              reason);
  };
  if (!args.is_object() || !args.contains("clientConfig") || !args["clientConfig"].is_object())
    throw bad("missing field `clientConfig`");
  const Json& c = args["clientConfig"];
  http::Request req;
  if (!c.contains("url") || !c["url"].is_string()) throw bad("missing field `url`");
  req.url = c["url"].get<std::string>();
  if (c.contains("method") && !c["method"].is_null()) {
    if (!c["method"].is_string()) throw bad("invalid type for `method`, expected a string");
    req.method = c["method"].get<std::string>();
  }
  if (c.contains("headers") && !c["headers"].is_null()) {
    if (!c["headers"].is_array()) throw bad("invalid type for `headers`, expected a list");
    for (const Json& pair : c["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        throw bad("invalid header, expected a [name, value] pair");
      req.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  if (c.contains("maxRedirects") && !c["maxRedirects"].is_null()) {
    if (!c["maxRedirects"].is_number_integer() || c["maxRedirects"].get<int64_t>() < 0)
      throw bad("invalid value for `maxRedirects`, expected a whole number");
    // Clamped before the cast, so a huge value still fits a long: 3 stays 3, 200 becomes 50.
    // Negative and fractional numbers were refused above.
    req.max_redirects = static_cast<long>(std::min<int64_t>(c["maxRedirects"].get<int64_t>(), 50));
  }
  if (c.contains("body") && !c["body"].is_null()) {
    if (!c["body"].is_string()) throw bad("invalid type for `body`, expected a string");
    req.body = from_base64(c["body"].get<std::string>());
  }
  return req;
}

int64_t read_rid(const PluginCall& call) {
  if (call.args.is_object() && call.args.contains("rid") && call.args["rid"].is_number_integer())
    return call.args["rid"].get<int64_t>();
  throw std::runtime_error("invalid args `rid` for command `plugin:http|" + call.operation +
                           "`: missing field `rid`");
}

void run_transfer(std::shared_ptr<PendingFetch> p) {
  http::StreamCallbacks cb;
  cb.on_head = [p](const http::ResponseHead& head) {
    std::optional<PluginCall> waiter;
    {
      std::lock_guard lock(p->mu);
      p->head = head;
      // Taken out under the lock and answered after it, so the end of run_transfer finds no waiter
      // left to answer a second time.
      waiter.swap(p->send_waiter);
    }
    if (waiter) waiter->resolve(head_json(head, p->rid));
  };
  cb.on_chunk = [p](std::string_view bytes) {
    std::string piece = to_base64(bytes);
    // The lock covers the send as well: op_fetch_read_body drains the buffer and sets the channel
    // under it, so a new piece cannot overtake older ones.
    std::lock_guard lock(p->mu);
    if (p->channel)
      p->channel->send(Json(std::move(piece)));
    else
      p->buffered.push_back(std::move(piece));
  };

  std::optional<std::string> error;
  // An exception leaving a thread's function would end the process; here it becomes the stored
  // error.
  try {
    http::perform(p->request, cb, p->cancel);
  } catch (const std::exception& e) {
    error = e.what();
  }

  std::optional<PluginCall> send_waiter, body_waiter;
  bool had_head;
  {
    std::lock_guard lock(p->mu);
    // Setting done and taking the waiters is one step under the lock: a call that comes later sees
    // done and answers itself, an earlier one is answered below.
    p->done = true;
    p->error = error;
    had_head = p->head.has_value();
    send_waiter.swap(p->send_waiter);
    body_waiter.swap(p->body_waiter);
  }
  if (send_waiter && !had_head) send_waiter->reject(error.value_or("no response"));
  if (body_waiter) {
    if (error)
      body_waiter->reject(*error);
    else
      body_waiter->resolve(nullptr);
  }
  // Removed here only if a waiting call has just received the final result. A short response that
  // ends before fetch_read_body keeps its head, pieces and error in the table until that call
  // collects them.
  if ((send_waiter && !had_head) || body_waiter) fetches().erase(p->rid);
}

void op_fetch(const PluginCall& call) {
  http::Request req = read_client_config(call.args);
  if (auto refusal = http::scope_refusal(req.url)) {
    call.reject(*refusal);
    return;
  }
  auto p = std::make_shared<PendingFetch>();
  p->request = std::move(req);
  // add sets rid, which the transfer reads, so this must precede the thread's start.
  const int64_t rid = fetches().add(p);
  // A weak pointer, so the page's callback does not keep a finished request and its buffer in
  // memory.
  std::weak_ptr<PendingFetch> weak = p;
  call.on_page_gone([weak] {
    if (auto alive = weak.lock()) {
      alive->cancel->cancel();
      fetches().erase(alive->rid);
    }
  });
  std::thread([p] { run_transfer(p); }).detach();
  call.resolve(rid);
}

void op_fetch_send(const PluginCall& call) {
  const int64_t rid = read_rid(call);
  auto p = fetches().find(rid);
  if (!p) {
    call.reject("request " + std::to_string(rid) + " not found");
    return;
  }
  std::unique_lock lock(p->mu);
  // The head is looked at before done, so a transfer that failed after its head still resolves
  // here and reports the error through fetch_read_body.
  if (p->head) {
    Json head = head_json(*p->head, rid);
    lock.unlock();
    call.resolve(std::move(head));
  } else if (p->done) {
    std::string error = p->error.value_or("no response");
    lock.unlock();
    fetches().erase(rid);
    call.reject(std::move(error));
  } else {
    p->send_waiter = call;
  }
}

void op_fetch_read_body(const PluginCall& call) {
  const int64_t rid = read_rid(call);
  // Read before the lookup, so a bad channel argument throws with the buffered pieces untouched.
  ChannelSender channel = call.channel("streamChannel");
  auto p = fetches().find(rid);
  if (!p) {
    call.reject("request " + std::to_string(rid) + " not found");
    return;
  }
  std::unique_lock lock(p->mu);
  for (std::string& piece : p->buffered) channel.send(Json(std::move(piece)));
  p->buffered.clear();
  p->channel = channel;
  // Still under the lock: either done is already set, or run_transfer will find this waiter when
  // it ends.
  if (!p->done) {
    p->body_waiter = call;
    return;
  }
  std::optional<std::string> error = p->error;
  lock.unlock();
  fetches().erase(rid);
  if (error)
    call.reject(*error);
  else
    call.resolve(nullptr);
}

// An unknown or finished rid still resolves, so a late cancel does no harm. Calls already waiting
// are not answered here but by run_transfer once perform ends.
void op_cancel(const PluginCall& call) {
  const int64_t rid = read_rid(call);
  if (auto p = fetches().find(rid)) {
    p->cancel->cancel();
    fetches().erase(rid);
  }
  call.resolve(nullptr);
}

PluginRegistration http_plugin("http", [](PluginCall call) {
  // Argument errors thrown by the op functions turn into a rejection here, so the page is not left
  // waiting.
  try {
    if (call.operation == "fetch") return op_fetch(call);
    if (call.operation == "fetch_send") return op_fetch_send(call);
    if (call.operation == "fetch_read_body") return op_fetch_read_body(call);
    if (call.operation == "fetch_cancel" || call.operation == "fetch_cancel_body")
      return op_cancel(call);
    call.not_found();
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
});

}  // namespace
}  // namespace qv::shell
