// The contiguous storage of arrays and objects, in JSON blocks
// (json_arena.h): the reader sizes it once, from its arena, when a container
// closes; later growth comes from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "json/json_arena.h"

namespace sdk {

// Owns one raw block and builds and destroys the items in it by hand. Slots below size_ hold live
// items, those from there up to capacity_ are unbuilt memory. emplaceBack grows through reserve,
// which moves the items to a larger block, so pointers and references into the list end there.
template <class T>
class JsonList {
  public:
    JsonList() noexcept = default;
    JsonList(const JsonList& other) {
        reserve(other.size_);
        // No destructor runs for an object whose constructor throws, so the items built so far,
        // counted by size_, and the block are given back here.
        try {
            for (const T& item : other) {
                new (data_ + size_) T(item);
                ++size_;
            }
        } catch (...) {
            clear();
            releaseJsonBlock(data_);
            throw;
        }
    }
    JsonList(JsonList&& other) noexcept { swap(other); }
    // The parameter is built before the swap, so a copy that throws leaves this list untouched;
    // the old items die with the parameter.
    JsonList& operator=(JsonList other) noexcept {
        swap(other);
        return *this;
    }
    ~JsonList() {
        clear();
        releaseJsonBlock(data_);
    }

    void swap(JsonList& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }

    void clear() noexcept {
        for (std::size_t i = size_; i > 0; --i) {
            data_[i - 1].~T();
        }
        size_ = 0;
    }

    // Room for `count` items; from `arena` when it can serve the block.
    void reserve(std::size_t count, JsonParseArena* arena = nullptr) {
        static_assert(alignof(T) <= kJsonBlockAlignment, "JSON blocks are 8-byte aligned");
        if (count <= capacity_) {
            return;
        }
        // capacity_ has 32 bits, and the second test keeps count * sizeof(T) from wrapping round
        // to a small block.
        if (count > UINT32_MAX || count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        // Allocated before any item moves, so a throw here leaves the list as it was.
        T* fresh = static_cast<T*>(allocateJsonBlock(count * sizeof(T), arena));
        for (std::size_t i = 0; i < size_; ++i) {
            new (fresh + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        releaseJsonBlock(data_);
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(count);
    }

    template <class... Args>
    T& emplaceBack(Args&&... args) {
        if (size_ == capacity_) {
            // From empty the capacity goes 4, 8, 16; a full list reserved at 5 goes to 10.
            reserve(capacity_ < 4 ? 4 : std::size_t{capacity_} * 2);
        }
        T* item = new (data_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *item;
    }

  private:
    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace sdk
