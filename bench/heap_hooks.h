// The benchmark binary's own operator new and delete (heap_hooks.cpp), with
// two tools that each work on the calling thread only.
//
// AllocationWindow counts live heap bytes while it is open; sizes are what
// the allocator really handed out (malloc_usable_size).
//
// ArenaScope serves the calling thread's allocations from a bump arena and
// makes every free of arena memory a no-op, then takes the arena back in one
// step: what the JSON layer would cost if allocating were free, the bound
// for any allocator of the library's own. One scope at a time, and nothing
// made inside may outlive it.
#pragma once

#include <cstdint>

namespace sdk::bench {

class AllocationWindow {
  public:
    AllocationWindow();   // starts counting on this thread
    ~AllocationWindow();  // stops

    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;

    // Bytes allocated minus bytes freed on this thread since the window opened.
    std::int64_t liveBytes() const;
};

class ArenaScope {
  public:
    ArenaScope();   // allocations of this thread come from the arena
    ~ArenaScope();  // back to malloc; the arena is empty again

    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

    // False when the arena could not be had or ran full (allocations then
    // went to malloc, and the figures do not mean what they say).
    static bool healthy();
};

}  // namespace sdk::bench
