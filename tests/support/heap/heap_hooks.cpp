/*
 * Replaces the global operator new and delete so that heap use can be counted. Each operator ends
 * in allocate or release, which store the requested size in front of the block and keep two
 * process-wide totals. AllocationWindow and ArenaScope set thread-local flags and raise
 * threadToolsInUse, which makes allocate look at those flags. Arena blocks stay out of all the
 * counts and are reclaimed together when the scope closes.
 */
#include "support/heap/heap_hooks.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> processBytes{0};
std::atomic<std::int64_t> processBlocks{0};

// Each block carries its size in front, so unsized deletes count too.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// The per-thread tools are looked at only while one is in use somewhere, so
// a program that never opens one never touches thread-local storage here.
std::atomic<int> threadToolsInUse{0};
thread_local bool counting = false;
thread_local std::int64_t threadLive = 0;
thread_local std::int64_t threadPeak = 0;
thread_local bool inArena = false;

// One arena, made on first use and kept, far larger than anything the
// benchmarks build; one thread at a time fills it. Any thread may free into
// it, which does nothing.
constexpr std::size_t kArenaSize = std::size_t{256} << 20;
char* arena = nullptr;
std::size_t arenaUsed = 0;
bool arenaHealthy = true;

// Goes by address alone, not by inArena, so release recognises an arena block after its scope has
// closed or on another thread.
bool fromArena(const void* raw) {
    const char* byte = static_cast<const char*>(raw);
    return arena != nullptr && byte >= arena && byte < arena + kArenaSize;
}

// Rounds up to a multiple of kHeader, a power of two, so the next block stays aligned. With a
// 16-byte header, a request for 20 bytes arrives as 36 and takes 48.
void* fromArenaOrNull(std::size_t total) {
    const std::size_t rounded = (total + kHeader - 1) & ~(kHeader - 1);
    if (arena == nullptr || kArenaSize - arenaUsed < rounded) {
        // Later scopes see this too: the constructor sets the flag only when it makes the arena.
        arenaHealthy = false;
        return nullptr;
    }
    void* raw = arena + arenaUsed;
    arenaUsed += rounded;
    return raw;
}

void* allocate(std::size_t size) noexcept {
    const bool threadTools = threadToolsInUse.load(std::memory_order_relaxed) > 0;
    void* raw = nullptr;
    if (threadTools && inArena) {
        raw = fromArenaOrNull(size + kHeader);
        // A full arena falls through to malloc, where the block is counted like any other.
        if (raw != nullptr) {
            *static_cast<std::size_t*>(raw) = size;
            return static_cast<char*>(raw) + kHeader;
        }
    }
    raw = std::malloc(size + kHeader);
    if (raw == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(raw) = size;
    processBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    processBlocks.fetch_add(1, std::memory_order_relaxed);
    if (threadTools && counting) {
        threadLive += static_cast<std::int64_t>(size);
        if (threadLive > threadPeak) {
            threadPeak = threadLive;
        }
    }
    return static_cast<char*>(raw) + kHeader;
}

void release(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    char* raw = static_cast<char*>(block) - kHeader;
    // Must come before the counters and free: arena blocks were never counted and did not come
    // from malloc one by one.
    if (fromArena(raw)) {
        return;
    }
    const auto size = static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(raw));
    processBytes.fetch_sub(size, std::memory_order_relaxed);
    processBlocks.fetch_sub(1, std::memory_order_relaxed);
    if (threadToolsInUse.load(std::memory_order_relaxed) > 0 && counting) {
        // Can go below zero when older blocks are freed. Freeing an old 100 bytes and then
        // allocating 150 leaves 50 live and a peak of 50.
        threadLive -= size;
    }
    std::free(raw);
}

void* allocateOrThrow(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

namespace sdk::test {

HeapCount liveHeap() {
    // Two separate loads, so the pair may not match while other threads allocate.
    return HeapCount{processBytes.load(), processBlocks.load()};
}

AllocationWindow::AllocationWindow() {
    threadLive = 0;
    threadPeak = 0;
    counting = true;
    threadToolsInUse.fetch_add(1);
}

AllocationWindow::~AllocationWindow() {
    counting = false;
    threadToolsInUse.fetch_sub(1);
}

std::int64_t AllocationWindow::liveBytes() const {
    return threadLive;
}

std::int64_t AllocationWindow::peakBytes() const {
    return threadPeak;
}

ArenaScope::ArenaScope() {
    if (arena == nullptr) {
        // Calls malloc directly, so the arena itself does not appear in the process totals.
        arena = static_cast<char*>(std::malloc(kArenaSize));
        arenaHealthy = arena != nullptr;
    }
    arenaUsed = 0;
    inArena = true;
    threadToolsInUse.fetch_add(1);
}

ArenaScope::~ArenaScope() {
    inArena = false;
    threadToolsInUse.fetch_sub(1);
    // The next scope hands out the same bytes again from the start.
    arenaUsed = 0;
}

bool ArenaScope::healthy() {
    return arenaHealthy;
}

}  // namespace sdk::test

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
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
// The size argument is ignored, since the header already holds it.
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
