// The client of a development account service on the loopback interface: plain
// HTTP/1.1 over TCP, one connection per request, "Connection: close".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "lib/host_context.h"

namespace qv::account {

struct LocalAccountTarget {
  bool ipv6 = false;  // ::1, else 127.0.0.1
  uint16_t port = 80;
  // The request target; begins with "/".
  std::string path;
  // The Host line's value: the host as written (IPv6 in brackets), ":", port.
  std::string host_text;
  bool operator==(const LocalAccountTarget&) const = default;
};

// A URL of the form http://{127.0.0.1|localhost|[::1]}:port/path, or nothing.
std::optional<LocalAccountTarget> parse_local_account_url(std::string_view url);

// What the service sent back: the status of its first line (0 when there is
// none to read) and everything after the first blank line, as UTF-8 with
// invalid sequences replaced.
struct LocalAnswer {
  uint16_t status = 0;
  std::string body;
};
LocalAnswer read_local_answer(std::string_view bytes);

// One blocking exchange with the local service, its answer already mapped by
// map_account_response. Throws AppError (message kind).
Json send_local_http_request(const std::string& method, const std::string& url,
                             const std::optional<Json>& body,
                             const std::optional<std::string>& token);

// The same exchange run on the runtime's pool for blocking work.
Json local_account_request(HostContext& host, const std::string& method, const std::string& url,
                           const std::optional<Json>& body,
                           const std::optional<std::string>& token);

}  // namespace qv::account
