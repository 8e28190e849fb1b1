#include "services/account/account_request.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "common/app_error.h"
#include "common/text.h"
#include "services/account/local_client.h"
#include "services/http/http_client.h"
#include "services/http/http_scope.h"
#include "services/storage/settings_store.h"

namespace qv::account {
namespace {

using namespace std::chrono_literals;

constexpr auto kTotalTimeout = 20s;
constexpr auto kConnectTimeout = 10s;

bool is_loopback_host(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (ascii_iequals(host, "localhost") || host == "::1") return true;
  // 127.0.0.0/8 in dotted decimal, as the URL parser normalises it.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

std::string trim_copy(std::string_view text) {
  return is_valid_utf8(text) ? std::string(trim_unicode(text)) : std::string(text);
}

// The request could not be sent (or no answer head arrived); the client's text.
struct SendFailure {
  std::string text;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Cancels a request when the total time is up.
class Deadline {
 public:
  Deadline(std::shared_ptr<http::CancelToken> cancel, std::chrono::milliseconds limit)
      : thread_([this, cancel = std::move(cancel), limit] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            expired_ = true;
            lock.unlock();
            cancel->cancel();
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool expired() {
    std::lock_guard lock(mu_);
    return expired_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;
};

std::optional<std::string> content_charset(const http::ResponseHead& head) {
  for (const auto& h : head.headers) {
    if (!ascii_iequals(h.name, "Content-Type")) continue;
    std::string value = h.value;
    size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string::npos) {
      ++pos;
      size_t start = value.find_first_not_of(" \t", pos);
      if (start == std::string::npos) break;
      if (ascii_istarts_with(std::string_view(value).substr(start), "charset=")) {
        std::string name = value.substr(start + 8);
        name = name.substr(0, name.find(';'));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
          name = name.substr(1, name.size() - 2);
        }
        return name;
      }
    }
  }
  return std::nullopt;
}

// The body as text in the answer's character set; UTF-8 when none is named or
// the name is not known.
std::string decode_body(const std::string& bytes, const std::optional<std::string>& charset) {
  if (!charset || ascii_iequals(*charset, "utf-8") || ascii_iequals(*charset, "utf8"))
    return utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", charset->c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);
  std::string out;
  std::string in = bytes;
  char* inp = in.data();
  size_t inleft = in.size();
  char buf[4096];
  while (inleft > 0) {
    char* outp = buf;
    size_t outleft = sizeof buf;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    out.append(buf, static_cast<size_t>(outp - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or cut sequence: mark it and go on after one byte.
      if (inleft == 0) break;
      out += "\xEF\xBF\xBD";
      ++inp;
      --inleft;
    }
  }
  iconv_close(cd);
  return utf8_lossy(out);
}

HttpAnswer send_http(std::string_view method, const std::string& url,
                     const std::optional<Json>& body, const std::optional<std::string>& token) {
  http::Request req;
  req.method = std::string(method);
  req.url = url;
  req.connect_timeout = kConnectTimeout;
  if (token) req.headers.push_back({"Authorization", "Bearer " + *token});
  if (body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = to_compact_json(*body);
  }
  auto cancel = std::make_shared<http::CancelToken>();
  std::optional<http::ResponseHead> head;
  std::string bytes;
  bool body_failed = false;
  {
    Deadline deadline(cancel, kTotalTimeout);
    try {
      http::perform(req,
                    {[&](const http::ResponseHead& h) { head = h; },
                     [&](std::string_view chunk) { bytes.append(chunk); }},
                    cancel);
    } catch (const http::HttpError& e) {
      if (!head) {
        throw SendFailure{deadline.expired() ? "operation timed out after 20 seconds"
                                             : std::string(e.what())};
      }
      body_failed = true;
    }
  }
  HttpAnswer answer;
  answer.status = head->status;
  // A body that cannot be read whole counts as empty.
  if (!body_failed) answer.body = decode_body(bytes, content_charset(*head));
  return answer;
}

uint16_t status16(long status) {
  return status < 0 || status > 65535 ? 0 : static_cast<uint16_t>(status);
}

std::string connect_hint(const std::string& url) {
  if (url.find("127.0.0.1") != std::string::npos || url.find("localhost") != std::string::npos) {
    return std::string(kLocalServiceHint);
  }
  return "请检查网络连接或稍后重试。";
}

bool refreshed(HostContext& host) {
  try {
    refresh_account_tokens(host);
    return true;
  } catch (const AppError&) {
    return false;
  }
}

}  // namespace

std::string_view method_name(Method method) {
  return method == Method::Post ? "POST" : "GET";
}

std::string url_for_errors(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t host = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", host), url.size());
  const size_t at = url.substr(host, end - host).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(host + at + 1));
}

bool is_allowed_api_base(std::string_view base) {
  if (ascii_istarts_with(base, "https://")) return base.size() > 8;
  if (!ascii_istarts_with(base, "http://")) return false;
  const auto host = http::url_host(std::string(base));
  return host && is_loopback_host(*host);
}

std::string resolve_account_api_base(HostContext& host) {
  if (const char* env = std::getenv("QUORVELANT_LOCAL_API")) {
    const std::string_view value(env);
    if (is_valid_utf8(value) && (value == "1" || ascii_iequals(value, "true"))) {
      return std::string(kLocalApiBase);
    }
  }
  std::string base =
      trim_copy(store_get_string(host, kApiBaseKey).value_or(std::string(kDefaultApiBase)));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty() || base.find("127.0.0.1:8787") != std::string::npos ||
      base.find("localhost:8787") != std::string::npos || !is_allowed_api_base(base)) {
    return std::string(kDefaultApiBase);
  }
  return base;
}

Json map_account_response(uint16_t status, const std::string& url, const std::string& body) {
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) value = Json{{"error", body}};
  if (status >= 200 && status <= 299) return value;
  std::string message;
  if (value.is_object()) {
    auto it = value.find("error");
    if (it != value.end() && it->is_string()) message = trim_copy(it->get<std::string>());
  }
  if (message.empty()) message = trim_copy(body);
  if (message.empty()) message = "空响应";
  throw AppError::message("HTTP " + std::to_string(status) + " " + url_for_errors(url) + "：" +
                          message);
}

void refresh_account_tokens(HostContext& host) {
  auto refresh_token = store_get_string(host, kRefreshTokenKey);
  if (!refresh_token) throw AppError::message("未登录");
  const std::string url = resolve_account_api_base(host) + "/v1/auth/refresh";
  const Json body{{"refresh_token", *refresh_token}};
  Json value;
  if (parse_local_account_url(url)) {
    value = local_account_request(host, "POST", url, body, std::nullopt);
  } else {
    HttpAnswer answer;
    try {
      answer = send_http("POST", url, body, std::nullopt);
    } catch (const SendFailure& e) {
      throw AppError::message(e.text);
    }
    value = map_account_response(status16(answer.status), url, answer.body);
  }
  store_answer_tokens(host, value);
}

void store_answer_tokens(HostContext& host, const Json& answer) {
  if (!answer.is_object()) return;
  if (auto it = answer.find("access_token"); it != answer.end() && it->is_string()) {
    store_set_string(host, kAccessTokenKey, it->get<std::string>());
  }
  if (auto it = answer.find("refresh_token"); it != answer.end() && it->is_string()) {
    store_set_string(host, kRefreshTokenKey, it->get<std::string>());
  }
}

void forget_session_tokens(HostContext& host) {
  store_remove(host, kAccessTokenKey);
  store_remove(host, kRefreshTokenKey);
}

Json account_request(HostContext& host, const AccountRequest& request) {
  const std::string url = resolve_account_api_base(host) + request.path;
  const std::string method(method_name(request.method));
  auto token = [&]() -> std::optional<std::string> {
    if (!request.with_token) return std::nullopt;
    return store_get_string(host, kAccessTokenKey);
  };

  if (parse_local_account_url(url)) {
    try {
      return local_account_request(host, method, url, request.body, token());
    } catch (const AppError& first) {
      if (!request.with_token || first.text().find("HTTP 401") == std::string::npos) throw;
      if (!refreshed(host)) throw;
    }
    return local_account_request(host, method, url, request.body, token());
  }

  HttpAnswer answer;
  try {
    answer = send_http(method, url, request.body, token());
  } catch (const SendFailure& e) {
    throw AppError::message("连不上账号服务 " + url_for_errors(url) + "。" + connect_hint(url) +
                            "详情：" + e.text);
  }
  if (answer.status == 401 && request.with_token && refreshed(host)) {
    try {
      answer = send_http(method, url, request.body, token());
    } catch (const SendFailure& e) {
      throw AppError::message(e.text);
    }
  }
  return map_account_response(status16(answer.status), url, answer.body);
}

}  // namespace qv::account
