/*
 * The operators defined here funnel into allocate and release, which move two shared counters, and
 * liveHeap reads those as the bytes and blocks still outstanding. A block from allocate must come
 * back through release, since the pointer handed out lies past the one malloc returned.
 */
#include "reliability/heap_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> liveBlocks{0};

// Each block carries its size in front, so unsized deletes count too.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) noexcept {
    // With a 16-byte kHeader, a 24-byte request takes 40 from malloc but adds only 24 to
    // liveBytes.
    void* raw = std::malloc(size + kHeader);
    if (raw == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(raw) = size;
    liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<char*>(raw) + kHeader;
}

void release(void* block) noexcept {
    // Deleting null is legal and must leave both counters alone.
    if (block == nullptr) {
        return;
    }
    char* raw = static_cast<char*>(block) - kHeader;
    // The size sits inside the block, so it has to be read before free.
    liveBytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(raw)),
                        std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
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

// The two loads are separate: while other threads allocate, the pair may not describe one instant.
HeapCount liveHeap() {
    return HeapCount{liveBytes.load(), liveBlocks.load()};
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
