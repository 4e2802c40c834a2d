/*
 * Replaces the program's global operator new and delete so that an AllocationWindow can tell how
 * much the code inside it keeps on the heap. The replaced forms end in allocate or release, which
 * call malloc and free and adjust a per-thread balance while counting is on. Windows on one thread
 * must not nest: opening one zeroes the balance, and closing one stops the counting.
 */
#include "bench/allocation_counter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::int64_t live = 0;

void* allocate(std::size_t size) {
    // malloc(0) may return null, which operator new would report as bad_alloc.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr && counting) {
        live += static_cast<std::int64_t>(::malloc_usable_size(block));
    }
    return block;
}

void release(void* block) {
    if (block != nullptr && counting) {
        // Must come before free, while the block is still valid. Blocks made before the window
        // count too, so live can drop below zero.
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
