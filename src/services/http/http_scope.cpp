#include "services/http/http_scope.h"

#include "services/http/curl_api.h"

#include <array>
#include <cctype>
#include <memory>

#include "common/text.h"

namespace qv::http {
namespace {

// One entry of the scope. A host or path pattern uses "*" for any run of
// characters; an empty port admits every port, an empty path every path.
struct ScopeEntry {
  const char* scheme;
  const char* host;
  const char* port;
  const char* path;
};

// The first two entries already admit every HTTP and HTTPS address; the others
// name the model and account services explicitly and change nothing.
constexpr std::array<ScopeEntry, 11> kScope = {{
    {"https", "*", "", ""},
    {"http", "*", "", ""},
    {"https", "*", "", "/*"},
    {"http", "*", "", "/*"},
    {"https", "*.dashscope.aliyuncs.com", "", ""},
    {"https", "dashscope.aliyuncs.com", "", ""},
    {"https", "*.qianwen.aliyun.com", "", ""},
    {"https", "qianwen.aliyun.com", "", ""},
    {"https", "api.deepseek.com", "", ""},
    {"https", "api.quorvelant.app", "", ""},
    {"http", "127.0.0.1", "8787", ""},
}};

bool glob_match(const char* pattern, const std::string& text) {
  // Iterative matcher with single-star backtracking: linear enough for URLs.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  const std::string pat(pattern);
  while (t < text.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pat.size() && pat[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl().url_cleanup(u); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl().url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string value(out);
  curl().free(out);
  return value;
}

// The scheme as written before the first ":", when it looks like one.
std::optional<std::string> leading_scheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool ok =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  return ascii_lower(url.substr(0, colon));
}

}  // namespace

std::optional<std::string> url_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl().url());
  if (!u || curl().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto host = part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  return host;
}

std::optional<std::string> scope_refusal(const std::string& url) {
  const std::string refused = "url not allowed on the configured scope: " + url;
  const auto scheme = leading_scheme(url);
  if (!scheme) return refused;
  if (*scheme != "http" && *scheme != "https") return "scheme " + *scheme + " not supported";

  std::unique_ptr<CURLU, UrlDeleter> u(curl().url());
  if (!u || curl().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return refused;
  const auto host = part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return refused;
  const std::string port = part(u.get(), CURLUPART_PORT).value_or("");
  const std::string path = part(u.get(), CURLUPART_PATH).value_or("/");
  const std::string h = ascii_lower(*host);

  for (const ScopeEntry& e : kScope) {
    if (*scheme != e.scheme) continue;
    if (!glob_match(e.host, h)) continue;
    if (*e.port && port != e.port) continue;
    if (*e.path && !glob_match(e.path, path)) continue;
    return std::nullopt;
  }
  return refused;
}

}  // namespace qv::http
