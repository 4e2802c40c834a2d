#include "json/json_arena.h"

#include <atomic>
#include <cstdint>

namespace sdk {

// Every block is preceded by one word: the slab it was cut from, or null
// for a block of its own.
struct JsonParseArena::Slab {
    // Blocks still alive, plus kHeld while the arena may still cut from it;
    // any thread may release, so only the arena's own count is plain.
    std::atomic<std::int64_t> live;
    std::int64_t cut;
    std::size_t used;
    std::size_t size;
};

namespace {

constexpr std::int64_t kHeld = std::int64_t{1} << 62;
constexpr std::size_t kHeader = sizeof(void*);
constexpr std::size_t kFirstSlab = 512;
constexpr std::size_t kLargestSlab = 64 * 1024;
// Larger blocks (the bucket arrays of big objects) are not worth a slab.
constexpr std::size_t kLargestSlabBlock = 1024;

static_assert(alignof(JsonParseArena::Slab) <= kJsonBlockAlignment &&
                  sizeof(JsonParseArena::Slab) % kJsonBlockAlignment == 0,
              "blocks after the slab header stay aligned");

thread_local JsonParseArena* currentArena = nullptr;

std::size_t roundUp(std::size_t size) {
    return (size + kJsonBlockAlignment - 1) & ~(kJsonBlockAlignment - 1);
}

void freeSlab(JsonParseArena::Slab* slab) noexcept {
    slab->~Slab();
    ::operator delete(static_cast<void*>(slab));
}

}  // namespace

JsonParseArena::JsonParseArena() noexcept : previous(currentArena), nextSlabSize(kFirstSlab) {
    currentArena = this;
}

JsonParseArena::~JsonParseArena() {
    currentArena = previous;
    retire();
}

void JsonParseArena::retire() noexcept {
    if (slab == nullptr) {
        return;
    }
    // Hands the slab to its blocks: the last one released frees it.
    if (slab->live.fetch_add(slab->cut - kHeld, std::memory_order_acq_rel) + slab->cut - kHeld ==
        0) {
        freeSlab(slab);
    }
    slab = nullptr;
}

void* JsonParseArena::take(std::size_t total) {
    if (total > kLargestSlabBlock) {
        return nullptr;
    }
    if (slab == nullptr || slab->size - slab->used < total) {
        const std::size_t size = nextSlabSize > total ? nextSlabSize : total;
        void* memory = ::operator new(sizeof(Slab) + size);
        retire();
        slab = new (memory) Slab{{kHeld}, 0, 0, size};
        if (nextSlabSize < kLargestSlab) {
            nextSlabSize *= 2;
        }
    }
    char* block = reinterpret_cast<char*>(slab + 1) + slab->used;
    slab->used += total;
    ++slab->cut;
    *reinterpret_cast<Slab**>(block) = slab;
    return block + kHeader;
}

void* allocateJsonBlock(std::size_t size) {
    const std::size_t total = roundUp(size) + kHeader;
    if (currentArena != nullptr) {
        if (void* block = currentArena->take(total)) {
            return block;
        }
    }
    char* block = static_cast<char*>(::operator new(total));
    *reinterpret_cast<JsonParseArena::Slab**>(block) = nullptr;
    return block + kHeader;
}

void releaseJsonBlock(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    char* start = static_cast<char*>(block) - kHeader;
    JsonParseArena::Slab* slab = *reinterpret_cast<JsonParseArena::Slab**>(start);
    if (slab == nullptr) {
        ::operator delete(start);
        return;
    }
    if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        freeSlab(slab);
    }
}

}  // namespace sdk
