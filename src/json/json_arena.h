// Where JSON values and the members of objects live. Outside a parse each
// block is one heap allocation, as before. While a parse runs on a thread,
// that thread's blocks are cut from slabs of the parse's arena instead: a
// reply of 1707 positions is some 20 000 small blocks, and the general heap
// spends as much time on them as the reader itself. A slab goes back to the
// heap when the last block cut from it is released, on whatever thread, so
// a value may outlive its parse and move anywhere.
#pragma once

#include <cstddef>
#include <new>

namespace sdk {

// Blocks are aligned for any of the JSON layer's own types, which need no
// more than a pointer or a double.
constexpr std::size_t kJsonBlockAlignment = 8;

void* allocateJsonBlock(std::size_t size);
void releaseJsonBlock(void* block) noexcept;

// Makes the calling thread's JSON blocks come from this arena's slabs until
// it is destroyed (then from the heap again). One per parse, on the stack.
class JsonParseArena {
  public:
    JsonParseArena() noexcept;
    ~JsonParseArena();
    JsonParseArena(const JsonParseArena&) = delete;
    JsonParseArena& operator=(const JsonParseArena&) = delete;

    // A block of `total` bytes (header included) from the current slab or a
    // new one; null when it is too big for slabs.
    void* take(std::size_t total);

    struct Slab;

  private:
    void retire() noexcept;

    JsonParseArena* previous;
    Slab* slab = nullptr;
    std::size_t nextSlabSize;
};

// The standard allocator interface over the same blocks, for the members of
// objects.
template <class T>
struct JsonAllocator {
    using value_type = T;

    JsonAllocator() noexcept = default;
    template <class U>
    JsonAllocator(const JsonAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= kJsonBlockAlignment, "JSON blocks are 8-byte aligned");
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(allocateJsonBlock(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { releaseJsonBlock(block); }
};

template <class T, class U>
bool operator==(const JsonAllocator<T>&, const JsonAllocator<U>&) noexcept {
    return true;
}
template <class T, class U>
bool operator!=(const JsonAllocator<T>&, const JsonAllocator<U>&) noexcept {
    return false;
}

}  // namespace sdk
