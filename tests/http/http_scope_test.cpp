/*
 * Pins what scope_refusal answers for an address: no value when it may be used, otherwise the
 * exact refusal text. Both tests walk a table and stream the address into the failure message, so
 * a failing row can be told from the others.
 */
#include <gtest/gtest.h>

#include "services/http/http_scope.h"

namespace qv::http {
namespace {

TEST(HttpScope, AdmitsEveryHttpAndHttpsAddress) {
  for (const char* url : {
           "https://api.deepseek.com/v1/chat/completions",
           "http://127.0.0.1:11434/api/tags",
           "https://example.org:8443/a/b?c=d#e",
           "http://localhost",
           "HTTPS://Example.COM/Path",
           "http://[::1]:8080/x",
       }) {
    EXPECT_EQ(scope_refusal(url), std::nullopt) << url;
  }
}

TEST(HttpScope, RefusesOtherSchemesAndUnparsableAddresses) {
  struct Case {
    const char* url;
    const char* refusal;
  };
  for (const Case& c : {
           Case{"ftp://example.org/file", "scheme ftp not supported"},
           Case{"file:///etc/passwd", "scheme file not supported"},
           Case{"data:text/plain,hi", "scheme data not supported"},
           Case{"FTP://example.org", "scheme ftp not supported"},
           Case{"http://", "url not allowed on the configured scope: http://"},
           Case{"not a url", "url not allowed on the configured scope: not a url"},
           Case{"", "url not allowed on the configured scope: "},
       }) {
    EXPECT_EQ(scope_refusal(c.url), std::optional<std::string>(c.refusal)) << c.url;
  }
}

}  // namespace
}  // namespace qv::http
