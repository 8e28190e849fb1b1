// The request scope check on arbitrary addresses from pages: it never crashes,
// admits only http and https addresses, and always names the refused address
// or scheme.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/http/http_scope.h"

namespace {
bool starts_with_nocase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const auto refusal = qv::http::scope_refusal(url);
  if (!refusal) {
    if (!starts_with_nocase(url, "http:") && !starts_with_nocase(url, "https:")) std::abort();
    return 0;
  }
  const bool scope = *refusal == "url not allowed on the configured scope: " + url;
  const bool scheme = refusal->rfind("scheme ", 0) == 0 && refusal->size() > 21 &&
                      refusal->compare(refusal->size() - 14, 14, " not supported") == 0;
  if (!scope && !scheme) std::abort();
  return 0;
}
