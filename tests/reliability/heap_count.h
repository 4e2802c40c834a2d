// Live heap use of the whole process, counted by a replacement of the global
// operator new and delete that the stress executable links. Aligned
// allocations (which nothing here makes) are not counted.
#pragma once

#include <cstdint>

namespace sdk::test {

struct HeapCount {
    std::int64_t bytes = 0;
    std::int64_t blocks = 0;
};

HeapCount liveHeap();

}  // namespace sdk::test
