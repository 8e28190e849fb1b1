// The request path to the account service: address resolution, the local
// client's URL test and exchange, and the mapping of answers to values or texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "common/app_error.h"
#include "http/loopback_server.h"
#include "lib/host.h"
#include "services/account/account_request.h"
#include "services/account/local_client.h"
#include "services/storage/settings_store.h"
#include "support/temp_dir.h"

namespace qv::account {
namespace {

std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AppError& e) {
    return e.text();
  }
  return "<no error>";
}

TEST(AccountLocalUrl, RecognisesOnlyLoopbackHttpAddresses) {
  struct Case {
    const char* url;
    std::optional<LocalAccountTarget> want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787/v1/me", LocalAccountTarget{false, 8787, "/v1/me", "127.0.0.1:8787"}},
      {"http://LocalHost:9000/a?b#c", LocalAccountTarget{false, 9000, "/a?b#c", "LocalHost:9000"}},
      {"http://127.0.0.1", LocalAccountTarget{false, 80, "/", "127.0.0.1:80"}},
      {"http://127.0.0.1:+8787/x", LocalAccountTarget{false, 8787, "/x", "127.0.0.1:8787"}},
      {"http://127.0.0.1:08787/x", LocalAccountTarget{false, 8787, "/x", "127.0.0.1:8787"}},
      {"http://[::1]:8787/v1", LocalAccountTarget{true, 8787, "/v1", "[::1]:8787"}},
      {"http://[::1]/v1", std::nullopt},
      {"http://127.0.0.1:65536/", std::nullopt},
      {"http://127.0.0.1:-1/", std::nullopt},
      {"http://127.0.0.1:/", std::nullopt},
      {"http://127.0.0.1:+/", std::nullopt},
      {"HTTP://127.0.0.1:8787/", std::nullopt},
      {"https://127.0.0.1:8787/", std::nullopt},
      {"http://user@127.0.0.1:8787/", std::nullopt},
      {"http://example.com:8787/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_local_account_url(c.url), c.want) << c.url;
  }
}

TEST(AccountResponse, MapsStatusAndBodyToValueOrText) {
  const std::string url = "https://svc.example/v1/x";
  EXPECT_EQ(map_account_response(200, url, R"({"a":1})"), Json({{"a", 1}}));
  EXPECT_EQ(map_account_response(200, url, ""), Json({{"error", ""}}));
  EXPECT_EQ(map_account_response(204, url, " plain "), Json({{"error", " plain "}}));
  struct Case {
    uint16_t status;
    const char* body;
    const char* message;
  };
  const Case failures[] = {
      {400, R"({"error":"  bad code  "})", "bad code"},
      {400, R"( {"error":5} )", R"({"error":5})"},
      {400, R"({"error":"   "})", R"({"error":"   "})"},
      {502, "", "空响应"},
      {0, "\u3000", "空响应"},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(error_text([&] { map_account_response(c.status, url, c.body); }),
              "HTTP " + std::to_string(c.status) + " " + url + "：" + c.message)
        << c.body;
  }
}

TEST(AccountApiBase, ResolvesEnvironmentStoredValueAndDefault) {
  test::IsolatedHome home;
  Host host;
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> stored;
    std::string want;
  };
  const std::string def(kDefaultApiBase), local(kLocalApiBase);
  const Case cases[] = {
      {std::nullopt, std::nullopt, def},
      {"TRUE", "https://other.example", local},
      {"1", std::nullopt, local},
      {" true", "https://other.example", "https://other.example"},
      {"1 ", std::nullopt, def},
      {"yes", std::nullopt, def},
      {std::nullopt, " https://svc.example// ", "https://svc.example"},
      {std::nullopt, "  ", def},
      {std::nullopt, "///", def},
      {std::nullopt, "http://127.0.0.1:8787", def},
      {std::nullopt, "http://localhost:8787/", def},
      {std::nullopt, "http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {std::nullopt, "http://[::1]:9000", "http://[::1]:9000"},
      // Plain HTTP to another machine would carry the tokens in clear.
      {std::nullopt, "http://svc.example", def},
      {std::nullopt, "http://127.0.0.1.evil.example:9000", def},
      {std::nullopt, "svc.example", def},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("QUORVELANT_LOCAL_API", c.env);
    if (c.stored) {
      store_set_string(host.context(), kApiBaseKey, *c.stored);
    } else {
      store_remove(host.context(), kApiBaseKey);
    }
    EXPECT_EQ(resolve_account_api_base(host.context()), c.want)
        << c.env.value_or("-") << " / " << c.stored.value_or("-");
  }
}

TEST(AccountLocalClient, SendsTheExactHeadAndReadsUntilClose) {
  std::string answer;
  test::LoopbackServer server(
      [&](const test::ServerRequest&, test::Connection& conn) { conn.write(answer); });
  const std::string url = "http://LOCALHOST:" + std::to_string(server.port()) + "/v1/auth/refresh";

  answer = "HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n{\"ok\":true}";
  EXPECT_EQ(send_local_http_request("POST", url, Json{{"n", 156.0}, {"a", "x"}}, "tok"),
            Json({{"ok", true}}));
  auto req = server.requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v1/auth/refresh");
  using H = std::pair<std::string, std::string>;
  const std::string body = R"({"a":"x","n":156.0})";
  EXPECT_EQ(req.headers, (std::vector<H>{{"Host", "LOCALHOST:" + std::to_string(server.port())},
                                         {"Connection", "close"},
                                         {"Accept", "application/json"},
                                         {"Authorization", "Bearer tok"},
                                         {"Content-Type", "application/json"},
                                         {"Content-Length", std::to_string(body.size())}}));
  EXPECT_EQ(req.body, body);

  // Without body and token: neither header.
  answer = "HTTP/1.1 200 OK\r\n\r\n[1]";
  EXPECT_EQ(send_local_http_request("GET", url, std::nullopt, std::nullopt), Json::array({1}));
  EXPECT_EQ(server.requests().back().headers.size(), 3u);

  const struct {
    const char* answer;
    std::string text;
  } failures[] = {
      {"HTTP/1.1 503 Busy", "HTTP 503 " + url + "：空响应"},
      {"garbage\r\n\r\nbroken", "HTTP 0 " + url + "：broken"},
      {"HTTP/1.1 401 X\r\n\r\n{\"error\":\"expired\"}", "HTTP 401 " + url + "：expired"},
  };
  for (const auto& f : failures) {
    answer = f.answer;
    EXPECT_EQ(error_text([&] { send_local_http_request("GET", url, std::nullopt, std::nullopt); }),
              f.text);
  }
}

TEST(AccountLocalClient, NamesRefusedConnectionsAndForeignAddresses) {
  int port;
  {
    test::LoopbackServer closed([](const test::ServerRequest&, test::Connection&) {});
    port = closed.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/meta";
  const std::string text =
      error_text([&] { send_local_http_request("GET", url, std::nullopt, std::nullopt); });
  EXPECT_EQ(
      text.rfind("连不上本地账号服务 " + url + "。" + std::string(kLocalServiceHint) + "详情：", 0),
      0u)
      << text;
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
  EXPECT_EQ(error_text([] {
              send_local_http_request("GET", "https://x.example/", std::nullopt, std::nullopt);
            }),
            "不是本地账号地址：https://x.example/");
  // Credentials inside an address are never repeated by an error text.
  const std::string with_password =
      "http://me:pw-secret@127.0.0.1:" + std::to_string(port) + "/v1/meta";
  const std::string refused = error_text(
      [&] { send_local_http_request("GET", with_password, std::nullopt, std::nullopt); });
  EXPECT_EQ(refused.find("pw-secret"), std::string::npos) << refused;
  EXPECT_NE(refused.find("http://127.0.0.1:"), std::string::npos) << refused;
}

TEST(AccountRequest, ErrorTextsLeaveOutCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@svc.example/v1/a?x=1@2", "https://svc.example/v1/a?x=1@2"},
      {"http://a@b@127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"https://svc.example/p@q", "https://svc.example/p@q"},
      {"not a url", "not a url"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(url_for_errors(url), shown) << url;
}

TEST(AccountLocalClient, AServiceThatNeverAnswersTimesOut) {
  test::LoopbackServer silent(
      [](const test::ServerRequest&, test::Connection& conn) { conn.wait_closed(30000); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_text([&] {
              send_local_http_request("GET", silent.url("/v1/meta"), std::nullopt, std::nullopt);
            }),
            os_error_description(EAGAIN));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
}

}  // namespace
}  // namespace qv::account
