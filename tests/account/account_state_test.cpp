// The account commands through the real host against a scripted service on
// loopback, reached both by the local client and by the HTTP client.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "http/loopback_server.h"
#include "lib/host.h"
#include "services/account/account_request.h"
#include "services/storage/settings_store.h"
#include "support/account_service.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using account::kAccessTokenKey;
using account::kApiBaseKey;
using account::kRefreshTokenKey;

// The two arguments of the command's responder, kept together. The text is serialized JSON, so an
// empty result reads as null and an error message arrives inside quotes.
struct Reply {
  bool ok = false;
  std::string text;  // compact JSON as the window receives it
};

// Sends one command through the dispatcher and blocks until its responder has run. The responder
// holds p by reference, so p must outlive the answer; the get at the end waits for it even after
// the 30 s check has failed. A second answer would make set_value throw.
Reply call(Host& host, const std::string& name, const Json& args = Json::object()) {
  std::promise<Reply> p;
  auto f = p.get_future();
  CommandCall c;
  c.name = name;
  c.args = args;
  c.text_responder = [&p](bool ok, const std::string& text) { p.set_value({ok, text}); };
  host.dispatcher().dispatch(std::move(c));
  EXPECT_EQ(f.wait_for(30s), std::future_status::ready) << name;
  return f.get();
}

// The service: "/v1/meta" answers `meta`; "/v1/me" answers the user for the
// bearer token "good" and 401 otherwise; the refresh exchanges "r1" only.
struct FakeService {
  // Declared before the server, so it exists before the first request can arrive and until the
  // server is gone. The handler reads it at each request, which lets a test replace it before
  // calling the command.
  std::string meta = test::json_response(200, R"({"name":"svc"})");
  test::LoopbackServer server{[this](const test::ServerRequest& r, test::Connection& c) {
    if (r.target == "/v1/meta") {
      c.write(meta);
    } else if (r.target == "/v1/me") {
      c.write(r.header("Authorization") == "Bearer good"
                  ? test::json_response(200, R"({"email_masked":"a***@b.c","has_password":true})")
                  : test::json_response(401, R"({"error":"token expired"})"));
    } else if (r.target == "/v1/auth/refresh" && !r.has_header("Authorization") &&
               r.body == R"({"refresh_token":"r1"})") {
      // Needs a request without an Authorization header whose body is exactly this JSON text. Any
      // other refresh, and any unknown target, gets the 401 below. The new access token is the one
      // "/v1/me" accepts.
      c.write(test::json_response(200, R"({"access_token":"good","refresh_token":"r2"})"));
    } else {
      c.write(test::json_response(401, R"({"error":"refresh refused"})"));
    }
  }};
  // Tests compare this as an ordered list, so an extra, absent or reordered request fails them.
  std::vector<std::string> targets() { return test::request_targets(server); }
};

// Builds the expected reply by hand, so the order of the keys and the absence of spaces are
// checked too. The base is put inside quotes here, while user and error go in as they are and must
// already be JSON: null, an object or a quoted string.
std::string state_text(bool logged_in, const std::string& base, const std::string& user,
                       bool reachable, const std::string& error) {
  return std::string(R"({"loggedIn":)") + (logged_in ? "true" : "false") + R"(,"apiBase":")" +
         base + R"(","user":)" + user + R"(,"officialBuild":true,"reachable":)" +
         (reachable ? "true" : "false") + R"(,"connectError":)" + error + "}";
}

// Member order matters: the home and the environment are set up before the host is built, and the
// service has its port before base_ is put together. Destruction runs backwards, so the host goes
// before the service it talks to.
class AccountState : public ::testing::TestWithParam<const char*> {
 protected:
  test::IsolatedHome home_;
  test::ScopedEnv env_{"QUORVELANT_LOCAL_API", std::nullopt};
  FakeService fake_;
  Host host_;
  // "http" goes through the local client; "HTTP" (not local) through the HTTP client.
  std::string base_ =
      std::string(GetParam()) + "://127.0.0.1:" + std::to_string(fake_.server.port());

  // Written straight to the store, so the address check of account_set_api_base plays no part. The
  // host already exists by now, so the command has to pick up the address later than construction.
  void SetUp() override { store_set_string(host_.context(), kApiBaseKey, base_); }
  void set_tokens(const std::string& access, const std::string& refresh) {
    test::store_tokens(host_, access, refresh);
  }
  std::pair<std::string, std::string> tokens() { return test::stored_tokens(host_); }
};

// With no token stored there is no user to ask for, so a request to "/v1/me" would be a mistake
// even though the service is reachable.
TEST_P(AccountState, SignedOutAsksOnlyForTheServiceMeta) {
  Reply r = call(host_, "account_get_state");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, state_text(false, base_, "null", true, "null"));
  EXPECT_EQ(fake_.targets(), std::vector<std::string>{"/v1/meta"});
}

// A 404 from the meta request must not stop the user request: the user is filled in while
// reachable is false. The error joins the status, the URL and the body's message, trimmed from "
// no meta " to "no meta".
TEST_P(AccountState, ReportsTheUserAndAMetaFailureSeparately) {
  fake_.meta = test::json_response(404, R"({"error":" no meta "})");
  set_tokens("good", "r1");
  Reply r = call(host_, "account_get_state");
  EXPECT_EQ(r.text, state_text(true, base_, R"({"email_masked":"a***@b.c","has_password":true})",
                               false, "\"HTTP 404 " + base_ + "/v1/meta：no meta\""));
}

// The token "old" gets a 401, "r1" is exchanged for "good" and "r2", and the second "/v1/me"
// succeeds. The target list allows one refresh and one retry, and both new tokens must reach the
// store.
TEST_P(AccountState, RefreshesAnExpiredTokenOnceAndKeepsTheNewPair) {
  set_tokens("old", "r1");
  Reply r = call(host_, "account_get_state");
  EXPECT_EQ(r.text, state_text(true, base_, R"({"email_masked":"a***@b.c","has_password":true})",
                               true, "null"));
  EXPECT_EQ(fake_.targets(),
            (std::vector<std::string>{"/v1/meta", "/v1/me", "/v1/auth/refresh", "/v1/me"}));
  EXPECT_EQ(tokens(), std::make_pair(std::string("good"), std::string("r2")));
}

// A refresh token alone counts as logged in, and the empty access token is still tried first.
// After the refused refresh there is no retry, the user is null, and connectError stays null
// because the service did answer.
TEST_P(AccountState, ARefusedRefreshLeavesTheSessionAsItWas) {
  set_tokens("", "stale");
  Reply r = call(host_, "account_get_state");
  EXPECT_EQ(r.text, state_text(true, base_, "null", true, "null"));
  EXPECT_EQ(fake_.targets(), (std::vector<std::string>{"/v1/meta", "/v1/me", "/v1/auth/refresh"}));
  EXPECT_EQ(tokens(), std::make_pair(std::string(""), std::string("stale")));
}

INSTANTIATE_TEST_SUITE_P(Clients, AccountState, ::testing::Values("http", "HTTP"));

TEST(AccountStateOffline, AnUnreachableServiceIsReportedNotFailed) {
  test::IsolatedHome home;
  test::ScopedEnv env("QUORVELANT_LOCAL_API", std::nullopt);
  int port;
  {
    // Leaving the block destroys the server but keeps its port number, which gives a loopback
    // address with no server of this test behind it.
    test::LoopbackServer gone([](const test::ServerRequest&, test::Connection&) {});
    port = gone.port();
  }
  Host host;
  store_set_string(host.context(), kAccessTokenKey, "tok");
  // One host serves both rounds, so the second also shows that a changed address is used without a
  // restart.
  for (const std::string scheme : {"http", "HTTP"}) {
    const std::string base = scheme + "://127.0.0.1:" + std::to_string(port);
    store_set_string(host.context(), kApiBaseKey, base);
    Json state = Json::parse(call(host, "account_get_state").text);
    EXPECT_EQ(state["loggedIn"], true);
    EXPECT_EQ(state["user"], nullptr);
    EXPECT_EQ(state["reachable"], false);
    // The opening words depend on the client: the lower-case scheme takes the local one, whose
    // message speaks of the local service.
    const std::string lead = scheme == "http" ? "连不上本地账号服务 " : "连不上账号服务 ";
    const std::string want =
        lead + base + "/v1/meta。" + std::string(account::kLocalServiceHint) + "详情：";
    // rfind from position 0 is a prefix test. The detail after the lead is left unchecked.
    EXPECT_EQ(state["connectError"].get<std::string>().rfind(want, 0), 0u) << state["connectError"];
    // Failing to connect must not sign the user out.
    EXPECT_EQ(store_get_string(host.context(), kAccessTokenKey), "tok");
  }
}

TEST(AccountApiBaseCommand, StoresTheTrimmedValueAndRefusesPlainRemoteHttp) {
  test::IsolatedHome home;
  test::ScopedEnv env("QUORVELANT_LOCAL_API", std::nullopt);
  Host host;
  struct Case {
    Json args;
    bool ok;
    std::string stored;  // "-" for absent
    std::string reply;
  };
  // The cases share one store and depend on their order: the three refusals expect the localhost
  // address left by the third case. Trimming covers the ideographic space U+3000 and the tab but
  // keeps the final slash, and a blank value is stored as an empty string.
  const Case cases[] = {
      {{{"apiBase", " \u3000https://svc.example/ \t"}}, true, "https://svc.example/", "null"},
      {{{"apiBase", "   "}}, true, "", "null"},
      {{{"apiBase", "http://localhost:9000"}}, true, "http://localhost:9000", "null"},
      // The value refused is never repeated: it may be a key or hold a password.
      {{{"apiBase", " http://svc.example "}},
       false,
       "http://localhost:9000",
       "\"账号服务地址必须以 https:// 开头（本机回环地址除外）。\""},
      {{{"apiBase", "sk-0123456789abcdef"}},
       false,
       "http://localhost:9000",
       "\"账号服务地址必须以 https:// 开头（本机回环地址除外）。\""},
      {Json::object(), false, "http://localhost:9000",
       "\"invalid args `apiBase` for command `account_set_api_base`: command account_set_api_base "
       "missing required key apiBase\""},
  };
  for (const auto& c : cases) {
    Reply r = call(host, "account_set_api_base", c.args);
    EXPECT_EQ(r.ok, c.ok) << c.args;
    EXPECT_EQ(r.text, c.reply) << c.args;
    // The "-" tells an absent key from one stored empty.
    EXPECT_EQ(store_get_string(host.context(), kApiBaseKey).value_or("-"), c.stored) << c.args;
  }
}

}  // namespace
}  // namespace qv
