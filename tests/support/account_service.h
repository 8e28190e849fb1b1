// Test helpers for the account suites: replies of a scripted service on
// loopback, the requests it saw, and the session tokens the host stores.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "http/loopback_server.h"
#include "lib/host.h"
#include "services/account/account_request.h"
#include "services/storage/settings_store.h"

namespace qv::test {

// A whole HTTP reply with a JSON body, closing the connection after it.
inline std::string json_response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The targets of every request the server has seen, oldest first.
inline std::vector<std::string> request_targets(LoopbackServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(r.target);
  return out;
}

inline void store_tokens(Host& host, const std::string& access, const std::string& refresh) {
  store_set_string(host.context(), account::kAccessTokenKey, access);
  store_set_string(host.context(), account::kRefreshTokenKey, refresh);
}

// The stored access and refresh tokens, "-" for a missing key.
inline std::pair<std::string, std::string> stored_tokens(Host& host) {
  return {store_get_string(host.context(), account::kAccessTokenKey).value_or("-"),
          store_get_string(host.context(), account::kRefreshTokenKey).value_or("-")};
}

}  // namespace qv::test
