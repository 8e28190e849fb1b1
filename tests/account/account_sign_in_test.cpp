// The session, sign-in and account-management commands through the real host
// against a recording service on loopback: what each sends, which tokens it
// stores or removes, and that an argument error sends nothing.
#include <gtest/gtest.h>

#include <map>

#include "http/loopback_server.h"
#include "lib/host.h"
#include "services/account/account_request.h"
#include "services/storage/settings_store.h"
#include "support/account_service.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using account::kApiBaseKey;

// GoogleTest builds a new fixture for each test, so answers, tokens and recorded requests do not
// carry over between tests. Member order matters: answers_ precedes the server whose handler reads
// it, home_ and env_ precede host_ so that the host is constructed with them in place, and base_
// follows server_ because it needs the port.
class AccountSignIn : public ::testing::Test {
 protected:
  test::IsolatedHome home_;
  test::ScopedEnv env_{"QUORVELANT_LOCAL_API", std::nullopt};
  // Answers by path; {"ok":true} for the others. A refresh is always refused.
  std::map<std::string, std::string> answers_;
  // The lookup matches the whole request target exactly. Entries in answers_ are complete
  // responses, as test::json_response builds them, and are written out as they stand.
  test::LoopbackServer server_{[this](const test::ServerRequest& r, test::Connection& c) {
    auto it = answers_.find(r.target);
    // The refresh path is tested first, so an entry for it in answers_ has no effect.
    c.write(r.target == "/v1/auth/refresh" ? test::json_response(401, R"({"error":"refused"})")
            : it != answers_.end()         ? it->second
                                           : test::json_response(200, R"({"ok":true})"));
  }};
  Host host_;
  std::string base_ = "http://127.0.0.1:" + std::to_string(server_.port());

  // Points the host at the loopback server before the test body runs. The logout test overwrites
  // this setting when it needs an address where nothing listens.
  void SetUp() override { store_set_string(host_.context(), kApiBaseKey, base_); }

  test::CommandResult call(const std::string& name, const Json& args = Json::object()) {
    return test::call_command(host_.dispatcher(), name, args);
  }
  // Arguments as the page sends them: text, repeated keys and all.
  test::CommandResult call_text(const std::string& name, std::string_view args) {
    // A Json object holds a key once, so call() could not express cases such as a trajectory point
    // with two "y" fields; those need the raw text.
    return test::call_command_json(host_.dispatcher(), name, args);
  }
  void set_tokens(const std::string& access, const std::string& refresh) {
    test::store_tokens(host_, access, refresh);
  }
  // Access token first, then refresh token. One that is not stored reads as "-", which keeps it
  // apart from a stored empty string, read as "".
  std::pair<std::string, std::string> tokens() { return test::stored_tokens(host_); }
  // Lists the requests in order of arrival, refreshes included, so comparing the whole list also
  // shows that no extra request was made.
  std::vector<std::string> targets() { return test::request_targets(server_); }
};

using Tokens = std::pair<std::string, std::string>;

TEST_F(AccountSignIn, EachCommandSendsItsRequest) {
  struct Case {
    const char* command;
    const char* args;
    const char* method;
    const char* target;
    // Compared byte for byte, so key order and number format count. An empty body also means that
    // no Content-Type header is expected.
    const char* body;  // "" for none
    // Whether the stored access token must go out as a bearer token. One is stored in each case,
    // so false means that the command leaves it out on purpose, not for lack of one.
    bool authorized;
  };
  // A trajectory point may be an object, whose unknown keys are ignored even when repeated, or an
  // array in the order x, y, t: [3.25,4,17] is sent as t 17, x 3.25, y 4.0. A captcha token is
  // trimmed, U+3000 included, and dropped when null or blank, while identifiers keep their spaces.
  // An old password that is absent or null is sent as null, but an empty one stays "".
  const Case cases[] = {
      {"account_logout", "{}", "POST", "/v1/auth/logout", "", true},
      {"account_captcha_challenge", "{}", "GET", "/v1/auth/captcha/challenge", "", false},
      {"account_captcha_verify",
       R"({"challengeId":"c-1","userX":156,"durationMs":-40,)"
       R"("trajectory":[{"x":1,"y":2.5,"t":0,"extra":1,"extra":2},[3.25,4,17]]})",
       "POST", "/v1/auth/captcha/verify",
       R"({"challenge_id":"c-1","duration_ms":-40,)"
       R"("trajectory":[{"t":0,"x":1.0,"y":2.5},{"t":17,"x":3.25,"y":4.0}],"user_x":156.0})",
       false},
      {"account_captcha_verify", R"({"challengeId":"","userX":0.5,"durationMs":0,"trajectory":[]})",
       "POST", "/v1/auth/captcha/verify",
       R"({"challenge_id":"","duration_ms":0,"trajectory":[],"user_x":0.5})", false},
      {"account_send_code", R"({"identifier":" a@b.c ","kind":"email"})", "POST",
       "/v1/auth/send-code", R"({"identifier":" a@b.c ","kind":"email"})", false},
      {"account_send_code", R"({"identifier":"1","kind":"phone","captchaToken":null})", "POST",
       "/v1/auth/send-code", R"({"identifier":"1","kind":"phone"})", false},
      {"account_send_code", R"({"identifier":"1","kind":"phone","captchaToken":" \u3000\t"})",
       "POST", "/v1/auth/send-code", R"({"identifier":"1","kind":"phone"})", false},
      {"account_send_code", R"({"identifier":"1","kind":"phone","captchaToken":"\u3000ct-9 "})",
       "POST", "/v1/auth/send-code", R"({"captcha_token":"ct-9","identifier":"1","kind":"phone"})",
       false},
      {"account_bind", R"({"identifier":" 138 ","code":"0042"})", "POST", "/v1/me/bind",
       R"({"code":"0042","identifier":" 138 "})", true},
      {"account_unbind_identifier", R"({"kind":"phone"})", "POST", "/v1/auth/unbind",
       R"({"kind":"phone"})", true},
      {"account_set_password", R"({"newPassword":"n1"})", "POST", "/v1/auth/set-password",
       R"({"new_password":"n1","old_password":null})", true},
      {"account_set_password", R"({"oldPassword":null,"newPassword":"n1"})", "POST",
       "/v1/auth/set-password", R"({"new_password":"n1","old_password":null})", true},
      {"account_set_password", R"({"oldPassword":"","newPassword":"n1"})", "POST",
       "/v1/auth/set-password", R"({"new_password":"n1","old_password":""})", true},
      {"account_reset_password", R"({"identifier":" a@b.c","code":"7","newPassword":"p"})", "POST",
       "/v1/auth/reset-password", R"({"code":"7","identifier":" a@b.c","new_password":"p"})",
       false},
  };
  for (const auto& c : cases) {
    // Stored anew in each round because the first case, logout, removes both tokens and the later
    // authorized cases need "tok-1".
    set_tokens("tok-1", "ref-1");
    auto r = call_text(c.command, c.args);
    // Stops the test on failure: had nothing been sent, back() below could give the request of an
    // earlier case.
    ASSERT_TRUE(r.ok) << c.command << " " << c.args << " " << r.value;
    // Logout yields null although the service answered {"ok":true}; the other commands hand the
    // service's JSON on.
    EXPECT_EQ(r.value,
              c.command == std::string("account_logout") ? Json(nullptr) : Json({{"ok", true}}));
    auto req = server_.requests().back();
    EXPECT_EQ(req.method, c.method) << c.args;
    EXPECT_EQ(req.target, c.target) << c.args;
    EXPECT_EQ(req.body, c.body) << c.args;
    EXPECT_EQ(req.has_header("Content-Type"), *c.body != '\0') << c.args;
    EXPECT_EQ(req.has_header("Authorization"), c.authorized) << c.args;
    // The value alone cannot tell a missing header from an empty one, which is why its presence is
    // checked separately above.
    EXPECT_EQ(req.header("Authorization"), c.authorized ? "Bearer tok-1" : "") << c.args;
  }
}

TEST_F(AccountSignIn, ASignInStoresTheTokenStringsOfItsAnswer) {
  struct Case {
    const char* answer;
    Tokens stored;
  };
  // Each token is taken by itself: with only "access_token":"a2" in the answer, the pair becomes
  // a2 and the old r1. A number, a null or an answer that is not an object leaves the stored
  // tokens as they were, and the sign-in still succeeds.
  const Case cases[] = {
      {R"({"access_token":"a2","refresh_token":"r2","user":{"id":1}})", {"a2", "r2"}},
      {R"({"access_token":"a2"})", {"a2", "r1"}},
      {R"({"access_token":5,"refresh_token":null})", {"a1", "r1"}},
      {R"({"message":"no tokens"})", {"a1", "r1"}},
      {R"(["a2","r2"])", {"a1", "r1"}},
  };
  const std::pair<const char*, Json> commands[] = {
      {"account_verify_code", {{"identifier", "a@b.c"}, {"code", "246810"}}},
      {"account_login_password", {{"identifier", "a@b.c"}, {"password", "pw"}}},
  };
  for (const auto& [command, args] : commands) {
    for (const auto& c : cases) {
      set_tokens("a1", "r1");
      // Both sign-in paths get the same answer, so one table serves both commands.
      answers_["/v1/auth/verify-code"] = answers_["/v1/auth/login-password"] =
          test::json_response(200, c.answer);
      auto r = call(command, args);
      EXPECT_TRUE(r.ok) << command << " " << c.answer << " " << r.value;
      // The caller receives the entire answer, tokens and other fields included.
      EXPECT_EQ(r.value, Json::parse(c.answer)) << command;
      EXPECT_EQ(tokens(), c.stored) << command << " " << c.answer;
    }
  }
}

TEST_F(AccountSignIn, ARefusedSignInStoresNothingAndIsNotRefreshed) {
  set_tokens("a1", "r1");
  // The spaces around this message are missing from the error expected below: the service's text
  // is trimmed before it is reported.
  answers_["/v1/auth/verify-code"] = test::json_response(401, R"({"error":" 验证码错误 "})");
  answers_["/v1/auth/login-password"] = test::json_response(400, R"({"error":"密码错误"})");
  answers_["/v1/auth/reset-password"] = test::json_response(401, R"({"error":"验证码已过期"})");
  auto r = call("account_verify_code", {{"identifier", "a@b.c"}, {"code", "1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "HTTP 401 " + base_ + "/v1/auth/verify-code：验证码错误");
  r = call("account_login_password", {{"identifier", "a@b.c"}, {"password", "x"}});
  EXPECT_EQ(r.value, "HTTP 400 " + base_ + "/v1/auth/login-password：密码错误");
  r = call("account_reset_password", {{"identifier", "a"}, {"code", "1"}, {"newPassword", "p"}});
  EXPECT_EQ(r.value, "HTTP 401 " + base_ + "/v1/auth/reset-password：验证码已过期");
  // The list is exact: the two 401 answers led to no request for /v1/auth/refresh, unlike the 401
  // in the account deletion test.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/auth/verify-code", "/v1/auth/login-password",
                                                 "/v1/auth/reset-password"}));
  EXPECT_EQ(tokens(), Tokens("a1", "r1"));
}

TEST_F(AccountSignIn, ApplyingTokensStoresThemUnaltered) {
  set_tokens("a1", "r1");
  auto r = call("account_apply_session_tokens", {{"accessToken", " a2 "}, {"refreshToken", ""}});
  EXPECT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, nullptr);
  // The spaces stay, and an empty refresh token is stored as "" rather than being removed, which
  // would read as "-".
  EXPECT_EQ(tokens(), Tokens(" a2 ", ""));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AccountSignIn, LogoutSignsOutWhateverTheServiceSays) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: the service is gone
    bool signed_in;
  };
  const Case cases[] = {
      {"accepted", test::json_response(200, "{}"), true},
      {"refused", test::json_response(500, R"({"error":"down"})"), true},
      {"signed out", test::json_response(401, R"({"error":"no session"})"), false},
      {"unreachable", std::nullopt, true},
  };
  // Declared outside the block so that the number outlives the server. Once that server is
  // destroyed, a connection to its port finds no listener.
  int gone_port;
  {
    test::LoopbackServer gone([](const test::ServerRequest&, test::Connection&) {});
    gone_port = gone.port();
  }
  for (const auto& c : cases) {
    const std::string base = c.answer ? base_ : "http://127.0.0.1:" + std::to_string(gone_port);
    // Set in each round, since the address depends on the case and the fixture's own would
    // otherwise remain for the unreachable one.
    store_set_string(host_.context(), kApiBaseKey, base);
    if (c.answer) answers_["/v1/auth/logout"] = *c.answer;
    // The "signed out" case starts without tokens because the rounds before it each ended with
    // none stored.
    if (c.signed_in) set_tokens("a1", "r1");
    auto r = call("account_logout");
    EXPECT_TRUE(r.ok) << c.name << " " << r.value;
    EXPECT_EQ(r.value, nullptr) << c.name;
    EXPECT_EQ(tokens(), Tokens("-", "-")) << c.name;
    // Logging out removes the tokens but leaves the configured service address alone.
    EXPECT_EQ(store_get_string(host_.context(), kApiBaseKey), base) << c.name;
  }
}

TEST_F(AccountSignIn, DeletingRemovesTheTokensOnlyAfterTheServiceConfirmed) {
  struct Case {
    std::string answer;
    bool ok;
    // The service's answer on success, or the error text on failure.
    Json reply;
    Tokens left;
  };
  // Success depends on the status, not on the body: a 200 with the plain text "deleted" still
  // removes the tokens and is returned as {"error":"deleted"}. The 401 case has to stay last,
  // because the check after the loop looks at the newest request only.
  const Case cases[] = {
      {test::json_response(200, R"({"message":"已注销"})"),
       true,
       {{"message", "已注销"}},
       {"-", "-"}},
      {test::json_response(200, "deleted"), true, {{"error", "deleted"}}, {"-", "-"}},
      {test::json_response(403, R"({"error":"请先解绑"})"),
       false,
       "HTTP 403 " + base_ + "/v1/auth/delete-account：请先解绑",
       {"a1", "r1"}},
      {test::json_response(401, R"({"error":"expired"})"),
       false,
       "HTTP 401 " + base_ + "/v1/auth/delete-account：expired",
       {"a1", "r1"}},
  };
  for (const auto& c : cases) {
    set_tokens("a1", "r1");
    answers_["/v1/auth/delete-account"] = c.answer;
    auto r = call("account_delete_account");
    EXPECT_EQ(r.ok, c.ok) << c.answer;
    EXPECT_EQ(r.value, c.reply) << c.answer;
    // After the 401 the refresh is refused too, and even then both tokens remain.
    EXPECT_EQ(tokens(), c.left) << c.answer;
  }
  // The refused 401 was refreshed once before it was reported.
  EXPECT_EQ(targets().back(), "/v1/auth/refresh");
}

TEST_F(AccountSignIn, AnArgumentErrorSendsAndStoresNothing) {
  struct Case {
    const char* command;
    const char* args;
    // The argument the error must name, spelled as the page sends it.
    const char* key;
    const char* reason;
  };
  // An integer passes for userX, but a fraction does not pass for durationMs. A repeated x, y or t
  // is refused even with equal values, as in "t":0,"t":0, although unknown keys may repeat. Where
  // both passwords have the wrong type, oldPassword is the one reported. The first case has a
  // valid access token, which must not be stored without its partner.
  const Case cases[] = {
      {"account_apply_session_tokens", R"({"accessToken":"a2"})", "refreshToken",
       "command account_apply_session_tokens missing required key refreshToken"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":1,"durationMs":1.5,"trajectory":[]})", "durationMs",
       "invalid type: floating point `1.5`, expected i64"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":"1","durationMs":1,"trajectory":[]})", "userX",
       "invalid type: string, expected f64"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":1,"durationMs":1,"trajectory":[[1,2]]})", "trajectory",
       "invalid length 2, expected struct CaptchaTrajectoryPoint with 3 elements"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":1,"durationMs":1,"trajectory":[{"x":1,"y":2}]})", "trajectory",
       "missing field `t`"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":1,"durationMs":1,"trajectory":[[1,2,3.5]]})", "trajectory",
       "invalid type: floating point `3.5`, expected i64"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":1,"durationMs":1,)"
       R"("trajectory":[{"x":1,"y":2,"t":0},{"x":1,"y":2,"t":3,"y":4}]})",
       "trajectory", "duplicate field `y`"},
      {"account_captcha_verify",
       R"({"challengeId":"c","userX":1,"durationMs":1,"trajectory":[{"t":0,"t":0,"x":1,"y":2}]})",
       "trajectory", "duplicate field `t`"},
      {"account_send_code", R"({"identifier":"1","kind":"phone","captchaToken":7})", "captchaToken",
       "invalid type: integer `7`, expected a string"},
      {"account_verify_code", R"({"identifier":"a","code":null})", "code",
       "invalid type: null, expected a string"},
      {"account_login_password", R"({"password":"p"})", "identifier",
       "command account_login_password missing required key identifier"},
      {"account_bind", R"({"identifier":"a"})", "code",
       "command account_bind missing required key code"},
      {"account_unbind_identifier", R"({"kind":1})", "kind",
       "invalid type: integer `1`, expected a string"},
      {"account_set_password", R"({"oldPassword":1,"newPassword":2})", "oldPassword",
       "invalid type: integer `1`, expected a string"},
      {"account_reset_password", R"({"identifier":null,"code":"1","newPassword":"p"})",
       "identifier", "invalid type: null, expected a string"},
  };
  // Stored once, before the loop: no case may change the tokens, so the single comparison at the
  // end covers the whole table.
  set_tokens("a1", "r1");
  for (const auto& c : cases) {
    auto r = call_text(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args;
    // For {"kind":1} this gives: invalid args `kind` for command `account_unbind_identifier`:
    // invalid type: integer `1`, expected a string.
    EXPECT_EQ(r.value, std::string("invalid args `") + c.key + "` for command `" + c.command +
                           "`: " + c.reason);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(tokens(), Tokens("a1", "r1"));
}

}  // namespace
}  // namespace qv
