#include "services/account/account_state.h"

#include "common/app_error.h"
#include "common/text.h"
#include "services/account/account_request.h"
#include "services/storage/settings_store.h"

namespace qv::account {

nlohmann::ordered_json account_get_state(HostContext& host) {
  const std::string api_base = resolve_account_api_base(host);

  bool reachable = false;
  Json connect_error = nullptr;
  try {
    account_request(host, {Method::Get, "/v1/meta", std::nullopt, false});
    reachable = true;
  } catch (const std::exception& e) {
    connect_error = e.what();
  }

  const bool logged_in = store_get_string(host, kAccessTokenKey).has_value();
  Json user = nullptr;
  if (logged_in) {
    try {
      user = account_request(host, {Method::Get, "/v1/me", std::nullopt, true});
    } catch (const std::exception&) {
      // The session stays as it is; the panel shows it without a user.
    }
  }

  nlohmann::ordered_json state;
  state["loggedIn"] = logged_in;
  state["apiBase"] = api_base;
  state["user"] = nlohmann::ordered_json(user);
  state["officialBuild"] = true;
  state["reachable"] = reachable;
  state["connectError"] = nlohmann::ordered_json(connect_error);
  return state;
}

void account_set_api_base(HostContext& host, const std::string& api_base) {
  const std::string trimmed(trim_unicode(api_base));
  std::string_view check(trimmed);
  while (!check.empty() && check.back() == '/') check.remove_suffix(1);
  if (!check.empty() && !is_allowed_api_base(check)) {
    // The field is named, its value never repeated: what was pasted there
    // may be a key or hold credentials.
    throw AppError::message("账号服务地址必须以 https:// 开头（本机回环地址除外）。");
  }
  store_set_string(host, kApiBaseKey, trimmed);
}

void account_apply_session_tokens(HostContext& host, const std::string& access_token,
                                  const std::string& refresh_token) {
  store_set_string(host, kAccessTokenKey, access_token);
  store_set_string(host, kRefreshTokenKey, refresh_token);
}

void account_logout(HostContext& host) {
  try {
    account_request(host, {Method::Post, "/v1/auth/logout", std::nullopt, true});
  } catch (const std::exception&) {
    // The local sign-out goes ahead whatever the service said.
  }
  forget_session_tokens(host);
}

}  // namespace qv::account
