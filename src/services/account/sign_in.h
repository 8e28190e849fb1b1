// Sign-in to the account service: the slider captcha, sending a verification
// code, and signing in with that code or with a password. Every request goes
// without the access token; the two sign-ins store the tokens they receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "lib/host_context.h"

namespace qv::account {

// One pointer sample of the captcha drag; `t` is milliseconds since it began.
struct TrajectoryPoint {
  double x = 0;
  double y = 0;
  int64_t t = 0;
};

struct CaptchaAnswer {
  std::string challenge_id;
  double user_x = 0;
  int64_t duration_ms = 0;
  std::vector<TrajectoryPoint> trajectory;
};

// The body of POST "/v1/auth/captcha/verify": {challenge_id, duration_ms,
// trajectory: [{t, x, y}…], user_x}. Positions go out as floating-point
// numbers (156 as 156.0), null when not finite.
Json captcha_verify_body(const CaptchaAnswer& answer);

// Each sends one request and answers the service's JSON value unchanged;
// throws AppError with the account request's error text.
Json captcha_challenge(HostContext& host);
Json captcha_verify(HostContext& host, const CaptchaAnswer& answer);
// `captcha_token` goes along, trimmed, only when it is not blank.
Json send_code(HostContext& host, const std::string& identifier, const std::string& kind,
               const std::optional<std::string>& captcha_token);
// The sign-ins also store the answer's "access_token" and "refresh_token",
// each only when it is a string; a store failure throws and the answer is lost.
Json verify_code(HostContext& host, const std::string& identifier, const std::string& code);
Json login_password(HostContext& host, const std::string& identifier, const std::string& password);

}  // namespace qv::account
