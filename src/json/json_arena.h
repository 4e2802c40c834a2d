// Where JSON values and the storage of arrays and objects live. Each block
// is one heap allocation, except while the reader builds a tree: it hands
// its arena to every allocation it makes, and those blocks are cut from the
// arena's slabs. A reply of 1707 positions is some 10 000 small blocks, and
// the general heap spends as much time on them as the reader itself. A slab
// goes back (to a small cache shared by all threads, else to the heap) when
// the last block cut from it is released, on whatever thread, so a value may
// outlive its parse and move anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk {

// Blocks are aligned for any of the JSON layer's own types, which need no
// more than a pointer or a double.
constexpr std::size_t kJsonBlockAlignment = 8;

// Each block is preceded by one word: the slab it was cut from, or null.
constexpr std::size_t kJsonBlockHeader = sizeof(void*);
// Larger blocks (the storage of big arrays and objects) are not worth a slab.
constexpr std::size_t kJsonLargestSlabBlock = 1024;

// One per parse, owned by the reader.
class JsonParseArena {
  public:
    JsonParseArena() = default;
    ~JsonParseArena();
    JsonParseArena(const JsonParseArena&) = delete;
    JsonParseArena& operator=(const JsonParseArena&) = delete;

    // A block of `total` bytes (header included, a multiple of the
    // alignment) from the current slab or a new one; null when it is too
    // big for slabs.
    void* take(std::size_t total) {
        if (total > kJsonLargestSlabBlock) {
            return nullptr;
        }
        if (total > static_cast<std::size_t>(limit_ - next_)) {
            startSlab(total);
        }
        char* block = next_;
        next_ += total;
        ++cut_;
        *reinterpret_cast<Slab**>(block) = slab_;
        return block + kJsonBlockHeader;
    }

    struct Slab;

  private:
    void startSlab(std::size_t total);
    void retire() noexcept;

    Slab* slab_ = nullptr;
    char* next_ = nullptr;
    char* limit_ = nullptr;
    // Blocks cut from the current slab.
    std::int64_t cut_ = 0;
    std::size_t nextSlabSize_ = 0;
};

void* allocateHeapJsonBlock(std::size_t total);
void releaseJsonBlock(void* block) noexcept;

// Frees the slabs kept for the next parse (also done at unload).
void drainJsonSlabCache() noexcept;

// From the arena's slabs when one is given and the block is small enough,
// else from the heap.
inline void* allocateJsonBlock(std::size_t size, JsonParseArena* arena = nullptr) {
    const std::size_t total =
        ((size + kJsonBlockAlignment - 1) & ~(kJsonBlockAlignment - 1)) + kJsonBlockHeader;
    if (arena != nullptr) {
        if (void* block = arena->take(total)) {
            return block;
        }
    }
    return allocateHeapJsonBlock(total);
}

}  // namespace sdk
