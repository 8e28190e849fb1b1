/*
 * Checks two startup steps: giving the browser arguments variable a default, and running work on a
 * thread with a chosen stack size.
 */
#include "services/app_config/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(Startup, BrowserArgumentsVariable) {
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  // A value already set is kept, even an empty one. The default replaces it only when it is absent
  // or not valid UTF-8.
  const Case cases[] = {
      {std::nullopt, "--no-sandbox"},
      {std::string("--disable-gpu"), "--disable-gpu"},
      {std::string(""), ""},
      {std::string("--flag=\xed\xa0\x80"), "--no-sandbox"},  // an unpaired surrogate
      {std::string("\xff"), "--no-sandbox"},
      {std::string("--lang=中文"), "--lang=中文"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv env(kBrowserArgumentsVariable, c.before);
    prepare_browser_arguments();
    const char* value = std::getenv(kBrowserArgumentsVariable);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, c.after);
  }
}

TEST(Startup, ConfigurationThreadHasTheLargeStackAndPassesFailuresOn) {
  size_t seen = 0;
  // The call returns after the thread's work is done, so seen can be captured by reference and
  // read below.
  std::exception_ptr err = run_on_thread_with_stack(kConfigThreadStack, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(err, nullptr);
  EXPECT_GE(seen, kConfigThreadStack);

  // An exception leaving a thread's function would end the process, so it comes back as a pointer
  // to rethrow.
  err = run_on_thread_with_stack(kConfigThreadStack, [] { throw std::runtime_error("boom"); });
  ASSERT_NE(err, nullptr);
  EXPECT_THROW(std::rethrow_exception(err), std::runtime_error);
}

}  // namespace
}  // namespace qv
