// One frame in one block: room for the 4-byte length field, then the
// payload. It grows without zero-filling, so a request can be written and a
// reply read straight into it, and sent or taken without another copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace sdk {

class FrameBuffer {
  public:
    static constexpr std::size_t kLengthField = 4;
    // Frames with payloads up to this size live inside the object: most
    // requests and replies then cost no allocation.
    static constexpr std::size_t kInlineRoom = 2048;

    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* payload() { return block() + kLengthField; }
    const std::uint8_t* payload() const { return block() + kLengthField; }

    // Room for `more` bytes after the payload, their contents unset; the
    // size stays until commit. Throws std::bad_alloc.
    char* grow(std::size_t more) {
        if (!tryReserve(size_ + more)) {
            throw std::bad_alloc();
        }
        return reinterpret_cast<char*>(payload()) + size_;
    }
    // The payload's first `size` bytes are kept, anything after it unset.
    // False, with nothing changed, when the room cannot be had.
    bool tryReserve(std::size_t wanted) noexcept {
        if (wanted <= capacity_) {
            return true;
        }
        const std::size_t room = wanted > capacity_ * 2 ? wanted : capacity_ * 2;
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow)
                                                   std::uint8_t[kLengthField + room]);
        if (!larger) {
            return false;
        }
        std::memcpy(larger.get(), block(), kLengthField + size_);
        heap_ = std::move(larger);
        capacity_ = room;
        return true;
    }
    // Counts `written` more bytes, written through grow's pointer.
    void commit(std::size_t written) { size_ += written; }
    void setSize(std::size_t size) { size_ = size; }  // at most capacity()
    void append(const void* data, std::size_t count) {
        if (count > 0) {
            std::memcpy(grow(count), data, count);
            size_ += count;
        }
    }
    void push(char c) {
        *grow(1) = c;
        ++size_;
    }
    void clear() { size_ = 0; }
    // Takes `other`'s frame and leaves it empty: a block on the heap
    // changes hands without a copy, a frame inside the object is copied.
    void takeFrom(FrameBuffer& other) noexcept {
        if (this == &other) {
            return;
        }
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            capacity_ = other.capacity_;
        } else {
            heap_.reset();
            capacity_ = kInlineRoom;
            std::memcpy(inline_, other.inline_, kLengthField + other.size_);
        }
        size_ = other.size_;
        other.size_ = 0;
        other.capacity_ = kInlineRoom;
    }
    // Gives the memory beyond the object's own room back.
    void release() {
        heap_.reset();
        size_ = 0;
        capacity_ = kInlineRoom;
    }

    // The length field, little-endian, set from the payload's size; then
    // frame() is the whole frame as it travels.
    void sealLength() {
        const auto length = static_cast<std::uint32_t>(size_);
        for (std::size_t i = 0; i < kLengthField; ++i) {
            block()[i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
    }
    const std::uint8_t* frame() const { return block(); }
    std::uint8_t* frame() { return block(); }
    std::size_t frameSize() const { return kLengthField + size_; }

  private:
    std::uint8_t* block() { return heap_ ? heap_.get() : inline_; }
    const std::uint8_t* block() const { return heap_ ? heap_.get() : inline_; }

    std::unique_ptr<std::uint8_t[]> heap_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInlineRoom;
    std::uint8_t inline_[kLengthField + kInlineRoom];
};

}  // namespace sdk
