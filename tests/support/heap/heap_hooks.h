// A replacement of the global operator new and delete (heap_hooks.cpp) for
// the programs that count heap use: the stress test and the benchmarks. Only
// a program that links heap_hooks.cpp gets it, which is why it sits apart
// from the support library every test links. Sizes are the sizes asked for;
// aligned allocations (which nothing here makes) are not counted.
#pragma once

#include <cstdint>

namespace sdk::test {

// Live heap use of the whole process, all threads.
struct HeapCount {
    std::int64_t bytes = 0;
    std::int64_t blocks = 0;
};

HeapCount liveHeap();

// Counts the calling thread's live heap bytes while it is open, and the
// highest they reached. One window per thread at a time.
class AllocationWindow {
  public:
    AllocationWindow();   // starts counting on this thread, from zero
    ~AllocationWindow();  // stops

    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;

    // Bytes allocated minus bytes freed on this thread since the window opened.
    std::int64_t liveBytes() const;
    // The highest liveBytes() reached since the window opened: the peak net
    // growth, so frees of older blocks count against it.
    std::int64_t peakBytes() const;
};

// Serves the calling thread's allocations from a bump arena and makes every
// free of arena memory a no-op, then takes the arena back in one step: what
// a piece of code would cost if allocating were free. One scope at a time,
// and nothing made inside may outlive it.
class ArenaScope {
  public:
    ArenaScope();
    ~ArenaScope();

    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

    // False when the arena could not be had or ran full (allocations then
    // went to malloc, and the figures do not mean what they say).
    static bool healthy();
};

}  // namespace sdk::test
