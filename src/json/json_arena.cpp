#include "json/json_arena.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace sdk {

struct JsonParseArena::Slab {
    // Blocks still alive, plus kHeld while the arena may still cut from it
    // (the arena counts what it cut on its own until then).
    std::atomic<std::int64_t> live;
    std::size_t size;
};

namespace {

constexpr std::int64_t kHeld = std::int64_t{1} << 62;
constexpr std::size_t kHeader = kJsonBlockHeader;
constexpr std::size_t kFirstSlab = 1024;
constexpr std::size_t kLargestSlab = 64 * 1024;
// Largest slabs kept for the next parse, on any thread: 256 kB at most.
constexpr int kCachedSlabs = 4;

static_assert(alignof(JsonParseArena::Slab) <= kJsonBlockAlignment &&
                  sizeof(JsonParseArena::Slab) % kJsonBlockAlignment == 0,
              "blocks after the slab header stay aligned");

// Lock-free, so that a child forked while another thread held a slot can
// still parse: each slot is taken or filled by one atomic exchange.
std::atomic<JsonParseArena::Slab*> cachedSlabs[kCachedSlabs];

JsonParseArena::Slab* takeCachedSlab() noexcept {
    for (auto& slot : cachedSlabs) {
        if (slot.load(std::memory_order_relaxed) != nullptr) {
            if (JsonParseArena::Slab* slab = slot.exchange(nullptr, std::memory_order_acquire)) {
                return slab;
            }
        }
    }
    return nullptr;
}

void deleteSlab(JsonParseArena::Slab* slab) noexcept {
    slab->~Slab();
    ::operator delete(static_cast<void*>(slab));
}

void freeSlab(JsonParseArena::Slab* slab) noexcept {
    if (slab->size == kLargestSlab) {
        for (auto& slot : cachedSlabs) {
            JsonParseArena::Slab* empty = nullptr;
            if (slot.compare_exchange_strong(empty, slab, std::memory_order_release,
                                             std::memory_order_relaxed)) {
                return;
            }
        }
    }
    deleteSlab(slab);
}

// A library unloaded leaves no slab behind.
struct CacheDrain {
    ~CacheDrain() { drainJsonSlabCache(); }
} cacheDrain;

}  // namespace

void drainJsonSlabCache() noexcept {
    for (auto& slot : cachedSlabs) {
        if (JsonParseArena::Slab* slab = slot.exchange(nullptr, std::memory_order_acquire)) {
            deleteSlab(slab);
        }
    }
}

JsonParseArena::~JsonParseArena() {
    retire();
}

void JsonParseArena::retire() noexcept {
    if (slab_ == nullptr) {
        return;
    }
    // Hands the slab to its blocks: the last one released frees it.
    if (slab_->live.fetch_add(cut_ - kHeld, std::memory_order_acq_rel) + cut_ - kHeld == 0) {
        freeSlab(slab_);
    }
    slab_ = nullptr;
    next_ = limit_ = nullptr;
    cut_ = 0;
}

void JsonParseArena::startSlab(std::size_t total) {
    if (nextSlabSize_ == 0) {
        nextSlabSize_ = kFirstSlab;
    }
    const std::size_t size = nextSlabSize_ > total ? nextSlabSize_ : total;
    Slab* fresh = size == kLargestSlab ? takeCachedSlab() : nullptr;
    if (fresh != nullptr) {
        fresh->live.store(kHeld, std::memory_order_relaxed);
    } else {
        void* memory = ::operator new(sizeof(Slab) + size);
        fresh = new (memory) Slab{{kHeld}, size};
    }
    retire();
    slab_ = fresh;
    next_ = reinterpret_cast<char*>(fresh + 1);
    limit_ = next_ + size;
    if (nextSlabSize_ < kLargestSlab) {
        nextSlabSize_ *= 2;
    }
}

void* allocateHeapJsonBlock(std::size_t total) {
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
