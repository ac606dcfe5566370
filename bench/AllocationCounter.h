#pragma once
// Counts the heap allocations a thread makes between start and stop. The
// counting allocator replaces malloc for the whole benchmark process, so
// plug-in libraries loaded into it are counted as well.
#include <cstdint>

namespace bench {

// Starts counting on the calling thread (from zero).
void startCountingAllocations();
// Stops counting on the calling thread; answers how many allocations it made.
std::uint64_t stopCountingAllocations();

}  // namespace bench
