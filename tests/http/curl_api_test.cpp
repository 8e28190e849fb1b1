#include "services/http/curl_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "services/http/http_scope.h"

namespace qv::http {
namespace {

bool curl_mapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/libcurl.so") != std::string::npos) return true;
  }
  return false;
}

// Each case runs in a process of its own, so this one sees the process as
// it started.
TEST(CurlApi, LoadedOnlyWhenFirstUsed) {
  EXPECT_FALSE(curl_mapped());
  EXPECT_EQ(url_host("https://example.org:8443/a?b"), "example.org");
  EXPECT_TRUE(curl_mapped());
  // Later uses find the same library.
  EXPECT_EQ(&curl(), &curl());
  EXPECT_NE(curl().easy_init, nullptr);
}

}  // namespace
}  // namespace qv::http
