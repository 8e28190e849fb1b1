/*
 * Runs the sign-in steps against the account service, from captcha and code to the final sign-in.
 * Requests are sent with the signed-in flag off. The two sign-ins pass their answer through
 * keep_tokens, which stores the tokens before the caller sees the answer; the other calls leave
 * the store alone.
 */
#include "services/account/sign_in.h"

#include <cmath>

#include "common/text.h"
#include "services/account/account_request.h"

namespace qv::account {

namespace {

// JSON has no NaN or infinity, so such a value is turned into null here, before it is serialized.
Json position(double v) {
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json post_signed_out(HostContext& host, std::string path, Json body) {
  return account_request(host, {Method::Post, std::move(path), std::move(body), false});
}

// Stores the tokens of a sign-in answer and passes the answer on.
Json keep_tokens(HostContext& host, Json answer) {
  store_answer_tokens(host, answer);
  return answer;
}

}  // namespace

Json captcha_verify_body(const CaptchaAnswer& answer) {
  Json trajectory = Json::array();
  for (const auto& p : answer.trajectory) {
    trajectory.push_back({{"t", p.t}, {"x", position(p.x)}, {"y", position(p.y)}});
  }
  Json body = Json::object();
  body["challenge_id"] = answer.challenge_id;
  body["duration_ms"] = answer.duration_ms;
  body["trajectory"] = std::move(trajectory);
  body["user_x"] = position(answer.user_x);
  return body;
}

Json captcha_challenge(HostContext& host) {
  return account_request(host, {Method::Get, "/v1/auth/captcha/challenge", std::nullopt, false});
}

Json captcha_verify(HostContext& host, const CaptchaAnswer& answer) {
  return post_signed_out(host, "/v1/auth/captcha/verify", captcha_verify_body(answer));
}

Json send_code(HostContext& host, const std::string& identifier, const std::string& kind,
               const std::optional<std::string>& captcha_token) {
  Json body = Json::object();
  if (captcha_token) {
    // The view points into captcha_token and is copied into the body. " abc " is sent as "abc",
    // while "   " leaves the key out.
    const std::string_view token = trim_unicode(*captcha_token);
    if (!token.empty()) body["captcha_token"] = std::string(token);
  }
  body["identifier"] = identifier;
  body["kind"] = kind;
  return post_signed_out(host, "/v1/auth/send-code", std::move(body));
}

Json verify_code(HostContext& host, const std::string& identifier, const std::string& code) {
  // A failed request throws here, so keep_tokens is not reached and the stored tokens stay as they
  // were.
  Json answer =
      post_signed_out(host, "/v1/auth/verify-code", {{"code", code}, {"identifier", identifier}});
  return keep_tokens(host, std::move(answer));
}

Json login_password(HostContext& host, const std::string& identifier, const std::string& password) {
  Json answer = post_signed_out(host, "/v1/auth/login-password",
                                {{"identifier", identifier}, {"password", password}});
  return keep_tokens(host, std::move(answer));
}

}  // namespace qv::account
