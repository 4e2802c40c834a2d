// A list whose first entries live inside it: the usual reply fills it
// without an allocation, a larger one moves it to the heap.
#pragma once

#include <cstddef>
#include <vector>

namespace sdk {

template <typename T, std::size_t InlineCount>
class InlineList {
  public:
    void push_back(const T& value) {
        if (heap_.empty() && size_ < InlineCount) {
            inline_[size_++] = value;
            return;
        }
        if (heap_.empty()) {
            heap_.assign(inline_, inline_ + size_);
        }
        heap_.push_back(value);
        ++size_;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* begin() const { return heap_.empty() ? inline_ : heap_.data(); }
    const T* end() const { return begin() + size_; }
    const T& operator[](std::size_t i) const { return begin()[i]; }

  private:
    T inline_[InlineCount] = {};
    std::vector<T> heap_;
    std::size_t size_ = 0;
};

}  // namespace sdk
