// Work that asynchronous commands (scan, file listing, clone) hand to the pool
// for blocking work: its own errors pass unchanged, a fault of the task itself
// is named with the command's word and the task's number.
#include "lib/blocking_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "lib/host.h"
#include "lib/runtime.h"

namespace qv {
namespace {

// A thread of the pool ends only after its thread-local objects are gone;
// the pool's destructor returns after that, never while they still go.
std::atomic<int> thread_ends{0};
struct SlowThreadEnd {
  ~SlowThreadEnd() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++thread_ends;
  }
};

TEST(BlockingPool, ThreadsHaveEndedWhenThePoolIsGone) {
  {
    GrowingPool pool;
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i) {
      pool.post([&] {
        thread_local SlowThreadEnd end;
        ++started;
        while (started < 3) std::this_thread::yield();
      });
    }
    while (started < 3) std::this_thread::yield();
  }
  EXPECT_EQ(thread_ends, 3);
}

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
