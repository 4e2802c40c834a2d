// Keeps every record, array and text handed to the application until the
// library is unloaded, so pointers from earlier calls stay valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hexlume.h"

namespace sdk {

// One list of owned allocations with its own lock. Entries are never removed
// before the list itself goes.
template <typename T>
class RetainedList {
  public:
    using Pointer = typename std::unique_ptr<T>::pointer;  // element pointer for arrays

    Pointer retain(std::unique_ptr<T> entry) {
        Pointer raw = entry.get();
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
        return raw;
    }

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> entries_;
};

class ResultStore {
  public:
    // A new NUL-terminated copy of `text` up to its first NUL.
    const char* retainText(std::string_view text);
    HexlumeDeviceInfo* newDeviceInfo();
    HexlumeLedPositions* newLedPositions();
    // Zero-filled arrays of `count` entries (count > 0).
    HexlumeChannelInfo* newChannelInfos(std::size_t count);
    HexlumeChannelDeviceInfo* newChannelDeviceInfos(std::size_t count);
    HexlumeLedPosition* newLedPositionArray(std::size_t count);
    HexlumeLedPosition* retainLedPositionArray(std::unique_ptr<HexlumeLedPosition[]> array);
    // A zero-filled block of `size` bytes aligned for any record of the
    // header, for a record and everything it points to in one piece.
    void* newBlock(std::size_t size);

    std::size_t retainedCount();

  private:
    RetainedList<char[]> texts_;
    RetainedList<HexlumeChannelDeviceInfo[]> channelDeviceInfos_;
    RetainedList<HexlumeChannelInfo[]> channelInfos_;
    RetainedList<HexlumeLedPosition[]> ledPositionArrays_;
    RetainedList<HexlumeDeviceInfo> deviceInfos_;
    RetainedList<HexlumeLedPositions> ledPositions_;
    RetainedList<std::uint64_t[]> blocks_;
};

}  // namespace sdk
