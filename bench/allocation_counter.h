// Live heap bytes of the calling thread, counted by the benchmark binary's
// own operator new and delete (allocation_counter.cpp). Only the thread that
// opened a window counts, and only while it is open; sizes are what the
// allocator really handed out (malloc_usable_size).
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

}  // namespace sdk::bench
