#include "services/account/account_manage.h"

#include "services/account/account_request.h"

namespace qv::account {

namespace {

Json post_signed_in(HostContext& host, std::string path, std::optional<Json> body) {
  return account_request(host, {Method::Post, std::move(path), std::move(body), true});
}

}  // namespace

Json bind_identifier(HostContext& host, const std::string& identifier, const std::string& code) {
  return post_signed_in(host, "/v1/me/bind", Json{{"code", code}, {"identifier", identifier}});
}

Json unbind_identifier(HostContext& host, const std::string& kind) {
  return post_signed_in(host, "/v1/auth/unbind", Json{{"kind", kind}});
}

Json set_password(HostContext& host, const std::optional<std::string>& old_password,
                  const std::string& new_password) {
  Json body = Json::object();
  body["new_password"] = new_password;
  body["old_password"] = old_password ? Json(*old_password) : Json(nullptr);
  return post_signed_in(host, "/v1/auth/set-password", std::move(body));
}

Json reset_password(HostContext& host, const std::string& identifier, const std::string& code,
                    const std::string& new_password) {
  Json body = Json::object();
  body["code"] = code;
  body["identifier"] = identifier;
  body["new_password"] = new_password;
  return account_request(host, {Method::Post, "/v1/auth/reset-password", std::move(body), false});
}

Json delete_account(HostContext& host) {
  Json answer = post_signed_in(host, "/v1/auth/delete-account", std::nullopt);
  forget_session_tokens(host);
  return answer;
}

}  // namespace qv::account
