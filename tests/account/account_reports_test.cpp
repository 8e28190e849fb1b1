// The feedback, crash and statistics reports through the real host against a
// recording service on loopback, reached by the local client and by the HTTP
// client.
#include <gtest/gtest.h>

#include "http/loopback_server.h"
#include "lib/host.h"
#include "services/account/account_request.h"
#include "services/account/reports.h"
#include "services/storage/settings_store.h"
#include "support/account_service.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using account::kAccessTokenKey;
using account::kApiBaseKey;
using account::kRefreshTokenKey;

class AccountReports : public ::testing::TestWithParam<const char*> {
 protected:
  test::IsolatedHome home_;
  test::ScopedEnv env_{"QUORVELANT_LOCAL_API", std::nullopt};
  // The answer to every report; a refresh is always refused.
  std::string answer_ = test::json_response(200, R"({"ok":true,"id":7})");
  test::LoopbackServer server_{[this](const test::ServerRequest& r, test::Connection& c) {
    c.write(r.target == "/v1/auth/refresh" ? test::json_response(401, R"({"error":"refused"})")
                                           : answer_);
  }};
  Host host_;
  // "http" goes through the local client; "HTTP" (not local) through the HTTP client.
  std::string base_ = std::string(GetParam()) + "://127.0.0.1:" + std::to_string(server_.port());

  void SetUp() override { store_set_string(host_.context(), kApiBaseKey, base_); }

  test::CommandResult call(const std::string& name, const Json& args) {
    return test::call_command(host_.dispatcher(), name, args);
  }
};

const std::string kArch(account::build_arch());

TEST_P(AccountReports, FeedbackSendsEveryMemberOfItsBody) {
#if defined(__x86_64__)
  ASSERT_EQ(kArch, "x86_64");
#endif
  struct Case {
    Json args;
    std::string contact_and_logs;
  };
  const Json base{{"category", "bug"}, {"title", " Crash "}, {"body", "steps\n1."}};
  auto with = [&](Json extra) {
    Json a = base;
    a.update(extra);
    return a;
  };
  const Case cases[] = {
      {with({{"attachLogs", false}}), R"("contact":null,"logs":null)"},
      {with({{"attachLogs", true}, {"contact", nullptr}}),
       R"("contact":null,"logs":"client log omitted")"},
      {with({{"attachLogs", true}, {"contact", " a@b.c "}}),
       R"("contact":" a@b.c ","logs":"client log omitted")"},
  };
  for (const auto& c : cases) {
    auto r = call("feedback_submit", c.args);
    EXPECT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, Json({{"ok", true}, {"id", 7}}));
    auto req = server_.requests().back();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/feedback");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.body, R"({"app_version":"1.0.0","arch":")" + kArch +
                            R"(","body":"steps\n1.","category":"bug",)" + c.contact_and_logs +
                            R"(,"os":"linux","source":"app","title":" Crash "})")
        << c.args;
  }
}

TEST_P(AccountReports, PassesCrashReportsAndEventsOnInSortedOrder) {
  struct Case {
    const char* command;
    const char* args;  // as the window writes them
    const char* target;
    const char* body;
  };
  const Case cases[] = {
      {"account_report_crash",
       R"({"report":{"error_type":"uncaught_exception","error_message":"boom",)"
       R"("created_at":"2026-01-02T03:04:05.678Z"}})",
       "/v1/crash/report",
       R"({"created_at":"2026-01-02T03:04:05.678Z","error_message":"boom",)"
       R"("error_type":"uncaught_exception"})"},
      {"account_report_crash", R"({"report":null})", "/v1/crash/report", "null"},
      {"account_report_crash", R"({"report":[3,"x"]})", "/v1/crash/report", R"([3,"x"])"},
      {"account_report_stats", R"({"events":[]})", "/v1/stat/batch", R"({"events":[]})"},
      {"account_report_stats",
       R"({"events":[{"timestamp":"t","properties":{"z":1.0,"a":{"y":null,"b":[]}},)"
       R"("event_name":"app_open"},7]})",
       "/v1/stat/batch",
       R"({"events":[{"event_name":"app_open","properties":{"a":{"b":[],"y":null},"z":1.0},)"
       R"("timestamp":"t"},7]})"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, Json::parse(c.args));
    EXPECT_TRUE(r.ok) << c.args << " " << r.value;
    auto req = server_.requests().back();
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.header("Content-Type"), "application/json") << c.args;
    EXPECT_EQ(req.body, c.body) << c.args;
  }
}

TEST_P(AccountReports, AnArgumentErrorSendsNothing) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Json feedback{{"category", "c"}, {"title", "t"}, {"body", "b"}};
  Json wrong_logs = feedback;
  wrong_logs["attachLogs"] = "yes";
  const Case cases[] = {
      {"feedback_submit", feedback,
       "invalid args `attachLogs` for command `feedback_submit`: command feedback_submit missing "
       "required key attachLogs"},
      {"feedback_submit", wrong_logs,
       "invalid args `attachLogs` for command `feedback_submit`: invalid type: string, "
       "expected a boolean"},
      {"account_report_crash", Json::object(),
       "invalid args `report` for command `account_report_crash`: command account_report_crash "
       "missing required key report"},
      {"account_report_stats",
       {{"events", {{"event_name", "x"}}}},
       "invalid args `events` for command `account_report_stats`: invalid type: map, expected a "
       "sequence"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_P(AccountReports, CarryTheStoredTokenOnlyWhenSignedIn) {
  const std::pair<const char*, Json> calls[] = {
      {"feedback_submit",
       {{"category", "c"}, {"title", "t"}, {"body", "b"}, {"attachLogs", false}}},
      {"account_report_crash", {{"report", {{"error_type", "x"}}}}},
      {"account_report_stats", {{"events", Json::array()}}},
  };
  for (const auto& [name, args] : calls) {
    store_remove(host_.context(), kAccessTokenKey);
    ASSERT_TRUE(call(name, args).ok) << name;
    EXPECT_FALSE(server_.requests().back().has_header("Authorization")) << name;

    store_set_string(host_.context(), kAccessTokenKey, "tok-1");
    ASSERT_TRUE(call(name, args).ok) << name;
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer tok-1") << name;
  }
}

TEST_P(AccountReports, AServiceRefusalIsTheErrorText) {
  store_set_string(host_.context(), kRefreshTokenKey, "r1");
  answer_ = test::json_response(401, R"({"error":"请 60 秒后再试"})");
  auto targets = [&] { return test::request_targets(server_); };
  // Signed out, a 401 is reported at once: the stored refresh token is not used.
  auto r = call("account_report_stats", {{"events", Json::array()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "HTTP 401 " + base_ + "/v1/stat/batch：请 60 秒后再试");
  EXPECT_EQ(targets(), std::vector<std::string>{"/v1/stat/batch"});

  // Signed in, the tokens are refreshed once; after the refused refresh the first answer stands.
  store_set_string(host_.context(), kAccessTokenKey, "tok-1");
  r = call("account_report_crash", {{"report", nullptr}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "HTTP 401 " + base_ + "/v1/crash/report：请 60 秒后再试");
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/v1/stat/batch", "/v1/crash/report", "/v1/auth/refresh"}));
}

INSTANTIATE_TEST_SUITE_P(Clients, AccountReports, ::testing::Values("http", "HTTP"));

}  // namespace
}  // namespace qv
