// How many threads CPU-bound work may use: the processors this program may
// run on (its affinity, as `taskset` or a container sets it), not the
// machine's core count.
#pragma once

#include <cstddef>

namespace qv {

// The processors the calling thread may run on; at least one. Threads a
// program starts inherit its affinity, so this is the program's share.
size_t usable_processors();

// Threads for work spread over the usable processors: one each, at most `cap`.
size_t worker_thread_count(size_t cap);

}  // namespace qv
