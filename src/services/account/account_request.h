// Requests to the account service: the one path every account command takes.
// It resolves the service address, attaches the stored access token, sends the
// request over HTTPS (or to a development service on the loopback interface
// through the local client), refreshes the tokens once after HTTP 401 and turns
// the answer into a JSON value or one error text.
//
// Tokens are read from and written to the settings store only; nothing on this
// path logs or prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "lib/host_context.h"

namespace qv::account {

// The account service's default address.
inline constexpr std::string_view kDefaultApiBase = "https://api.quorvelant.app";
// The development service on this machine, chosen by QUORVELANT_LOCAL_API.
inline constexpr std::string_view kLocalApiBase = "http://127.0.0.1:8787";

inline constexpr std::string_view kApiBaseKey = "account_api_base";
inline constexpr std::string_view kAccessTokenKey = "account_access_token";
inline constexpr std::string_view kRefreshTokenKey = "account_refresh_token";

enum class Method { Get, Post };
std::string_view method_name(Method method);

struct AccountRequest {
  Method method = Method::Get;
  // Begins with "/"; appended to the base address as it is.
  std::string path;
  // Absent: the request has no body at all.
  std::optional<Json> body;
  // Send the stored access token, and refresh the tokens after HTTP 401.
  bool with_token = false;
};

// Whether an address may carry account requests: HTTPS anywhere, plain HTTP
// only to the loopback interface (so tokens never cross a network in clear).
bool is_allowed_api_base(std::string_view base);

// `url` as error texts show it: without the user name and password an
// address may carry before its host ("https://user:pass@host/x" gives
// "https://host/x"), so a failure never repeats a credential.
std::string url_for_errors(std::string_view url);

// The service address in force: QUORVELANT_LOCAL_API ("1", or "true" in any
// case) selects the local service; else the stored "account_api_base", trimmed
// and without trailing "/"; else, for a blank value, one naming the local
// service's own port, or one that is neither HTTPS nor loopback, the default.
std::string resolve_account_api_base(HostContext& host);

// Sends one request and answers the service's JSON value. Throws AppError
// (message kind) with the worded failure.
Json account_request(HostContext& host, const AccountRequest& request);

// Exchanges the stored refresh token for new tokens and stores them. Throws
// AppError on failure ("未登录" when no refresh token is stored).
void refresh_account_tokens(HostContext& host);

// Stores the "access_token" and "refresh_token" of a service answer, each only
// when it is a string.
void store_answer_tokens(HostContext& host, const Json& answer);

// Removes both stored session tokens.
void forget_session_tokens(HostContext& host);

// Turns an answer into its value: a 2xx answer gives the parsed body (text that
// is not JSON becomes {"error": text}); any other status throws
// "HTTP {status} {url}：{message}".
Json map_account_response(uint16_t status, const std::string& url, const std::string& body);

// The hint of a failed connection to the service on this machine.
inline constexpr std::string_view kLocalServiceHint = "请确认本地账号服务仍在运行。";

}  // namespace qv::account
