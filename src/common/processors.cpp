#include "common/processors.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <thread>
#include <vector>

namespace qv {

size_t usable_processors() {
  // A mask large enough for any machine: the fixed cpu_set_t covers 1,024
  // processors, and the kernel refuses a mask smaller than its own.
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 16); cpus *= 2) {
    std::vector<cpu_set_t> storage((CPU_ALLOC_SIZE(cpus) + sizeof(cpu_set_t) - 1) /
                                   sizeof(cpu_set_t));
    const size_t bytes = storage.size() * sizeof(cpu_set_t);
    if (sched_getaffinity(0, bytes, storage.data()) == 0) {
      int count = CPU_COUNT_S(bytes, storage.data());
      return count > 0 ? static_cast<size_t>(count) : 1;
    }
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t worker_thread_count(size_t cap) {
  return std::clamp<size_t>(usable_processors(), 1, std::max<size_t>(cap, 1));
}

}  // namespace qv
