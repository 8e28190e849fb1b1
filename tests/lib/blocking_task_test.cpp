// Work that asynchronous commands (scan, file listing, clone) hand to the pool
// for blocking work: its own errors pass unchanged, a fault of the task itself
// is named with the command's word and the task's number.
#include "lib/blocking_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/host.h"

namespace qv {
namespace {

TEST(BlockingTask, ErrorsPassAndFaultsAreNamedPerTask) {
  Host host;
  CommandContext ctx{host.context(), "main"};
  EXPECT_EQ(run_blocking_task(ctx, "clone", [] { return 7; }), 7);
  try {
    run_blocking_task(ctx, "clone", []() -> int { throw AppError::message("git failed"); });
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "git failed");
  }
  try {
    run_blocking_task(ctx, "clone", []() -> int { throw std::runtime_error("boom"); });
    FAIL();
  } catch (const AppError& e) {
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        e.text(), "clone task failed: task [0-9]+ panicked with message boom"))
        << e.text();
  }
}

}  // namespace
}  // namespace qv
