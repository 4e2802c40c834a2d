/*
 * Backs the global operator new and delete with two per-thread switches. With inArena set,
 * allocate cuts consecutive pieces from one shared block; otherwise it uses malloc, and with
 * counting set the thread's balance is kept in live. ArenaScope rewinds arenaUsed at both ends, so
 * the next scope reuses the same memory.
 */
#include "bench/heap_hooks.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::int64_t live = 0;

// One arena, made on first use and kept, far larger than any tree the
// benchmarks read; one thread at a time fills it. Any thread may free into
// it, which does nothing.
constexpr std::size_t kArenaSize = std::size_t{256} << 20;
char* arena = nullptr;
std::size_t arenaUsed = 0;
bool arenaHealthy = true;
thread_local bool inArena = false;

bool fromArena(const void* block) {
    const char* byte = static_cast<const char*>(block);
    return arena != nullptr && byte >= arena && byte < arena + kArenaSize;
}

void* allocate(std::size_t size) {
    if (size == 0) {
        size = 1;
    }
    if (inArena) {
        // Rounds up to a multiple of 16 so that the next piece starts aligned too: 20 becomes 32.
        const std::size_t rounded = (size + 15) & ~std::size_t{15};
        // arenaUsed never passes kArenaSize, so the subtraction cannot wrap.
        if (arena != nullptr && kArenaSize - arenaUsed >= rounded) {
            void* block = arena + arenaUsed;
            arenaUsed += rounded;
            return block;
        }
        // The request goes on to malloc. Later scopes see the flag as well, since a new scope does
        // not reset it once the arena exists.
        arenaHealthy = false;
    }
    void* block = std::malloc(size);
    if (block != nullptr && counting) {
        live += static_cast<std::int64_t>(::malloc_usable_size(block));
    }
    return block;
}

void release(void* block) {
    // free must not see arena pieces, even after their scope has ended: the first one has the
    // arena's own address, and the others never came from malloc.
    if (block == nullptr || fromArena(block)) {
        return;
    }
    if (counting) {
        live -= static_cast<std::int64_t>(::malloc_usable_size(block));
    }
    std::free(block);
}

}  // namespace

namespace sdk::bench {

AllocationWindow::AllocationWindow() {
    live = 0;
    counting = true;
}

AllocationWindow::~AllocationWindow() {
    counting = false;
}

std::int64_t AllocationWindow::liveBytes() const {
    return live;
}

ArenaScope::ArenaScope() {
    if (arena == nullptr) {
        // Taken from malloc directly, so an open AllocationWindow does not count the arena itself.
        arena = static_cast<char*>(std::malloc(kArenaSize));
        arenaHealthy = arena != nullptr;
    }
    arenaUsed = 0;
    inArena = true;
}

ArenaScope::~ArenaScope() {
    inArena = false;
    arenaUsed = 0;
}

bool ArenaScope::healthy() {
    return arenaHealthy;
}

}  // namespace sdk::bench

void* operator new(std::size_t size) {
    if (void* block = allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* block) noexcept {
    release(block);
}

void operator delete[](void* block) noexcept {
    release(block);
}

void operator delete(void* block, std::size_t) noexcept {
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
