/*
 * Checks that worker pools are sized by the processors the calling thread may run on, and that a
 * runtime starts a pool's threads only with its first task. Affinity is narrowed and restored by a
 * scoped guard and threads are counted through /proc, so these tests need Linux.
 */
#include <sched.h>

#include <filesystem>
#include <future>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "common/processors.h"
#include "lib/runtime.h"

namespace qv {
namespace {

// Pins the calling thread to the first `count` processors it may use now and
// restores its affinity when it goes.
class PinnedTo {
 public:
  explicit PinnedTo(int count) {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &pinned);
        ++taken;
      }
    }
    // With one processor allowed and count 2, the mask holds 1 and the comparison stops before the
    // affinity changes; the caller must ask ok().
    ok_ = CPU_COUNT(&pinned) == count && sched_setaffinity(0, sizeof pinned, &pinned) == 0;
  }
  ~PinnedTo() { sched_setaffinity(0, sizeof before_, &before_); }
  bool ok() const { return ok_; }

 private:
  cpu_set_t before_;
  bool ok_ = false;
};

TEST(Processors, PoolsAreSizedByTheProcessorsTheProgramMayUse) {
  for (int allowed : {1, 2}) {
    PinnedTo pin(allowed);
    if (!pin.ok()) GTEST_SKIP() << "fewer than " << allowed << " processors to pin to";
    EXPECT_EQ(usable_processors(), static_cast<size_t>(allowed));
    EXPECT_EQ(worker_thread_count(8), static_cast<size_t>(allowed));
    EXPECT_EQ(worker_thread_count(1), 1u);
    TaskRuntime runtime;
    EXPECT_EQ(runtime.worker_count(), static_cast<size_t>(allowed));
  }
  // The pins are gone here, so this reads the affinity the test began with.
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  EXPECT_EQ(usable_processors(), static_cast<size_t>(CPU_COUNT(&all)));
  EXPECT_EQ(TaskRuntime(3).worker_count(), 3u);
}

// Linux keeps one entry per live thread in /proc/self/task.
size_t thread_count() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Each case runs in a process of its own, so no other runtime's threads count.
TEST(Runtime, StartsItsThreadsWithTheFirstTaskOfEachPool) {
  const size_t before = thread_count();
  TaskRuntime runtime(3);
  EXPECT_EQ(thread_count(), before);
  EXPECT_EQ(runtime.worker_count(), 3u);

  std::promise<void> ran;
  runtime.spawn([&] { ran.set_value(); });
  ran.get_future().wait();
  // One spawned task brings up all three workers.
  EXPECT_EQ(thread_count(), before + 3);

  std::promise<void> serial;
  runtime.run_serial([&] { serial.set_value(); });
  serial.get_future().wait();
  // The serial pool adds a single thread.
  EXPECT_EQ(thread_count(), before + 4);
}

}  // namespace
}  // namespace qv
