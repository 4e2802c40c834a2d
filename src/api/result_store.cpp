/*
 * Allocates what the library hands to the application and passes each allocation to the list for
 * its type, which owns it from then on. The caller gets the raw pointer and fills the record
 * afterwards, outside the list's lock. Each list locks on its own, so the total count adds sizes
 * read one after another, not one snapshot.
 */
#include "api/result_store.h"

#include <algorithm>
#include <cstring>

namespace sdk {

const char* ResultStore::retainText(std::string_view text) {
    // Without a NUL, find gives npos, the largest size_t, so min picks the full size.
    const std::size_t length = std::min(text.find('\0'), text.size());  // up to the first NUL
    std::unique_ptr<char[]> copy(new char[length + 1]);
    // An empty view may hold a null pointer, which memcpy must not get.
    if (length > 0) {
        std::memcpy(copy.get(), text.data(), length);
    }
    copy[length] = '\0';
    return texts_.retain(std::move(copy));
}

HexlumeDeviceInfo* ResultStore::newDeviceInfo() {
    return deviceInfos_.retain(std::make_unique<HexlumeDeviceInfo>());
}

HexlumeLedPositions* ResultStore::newLedPositions() {
    return ledPositions_.retain(std::make_unique<HexlumeLedPositions>());
}

HexlumeChannelInfo* ResultStore::newChannelInfos(std::size_t count) {
    return channelInfos_.retain(std::make_unique<HexlumeChannelInfo[]>(count));
}

HexlumeChannelDeviceInfo* ResultStore::newChannelDeviceInfos(std::size_t count) {
    return channelDeviceInfos_.retain(std::make_unique<HexlumeChannelDeviceInfo[]>(count));
}

HexlumeLedPosition* ResultStore::newLedPositionArray(std::size_t count) {
    return ledPositionArrays_.retain(std::make_unique<HexlumeLedPosition[]>(count));
}

HexlumeLedPosition* ResultStore::retainLedPositionArray(
    std::unique_ptr<HexlumeLedPosition[]> array) {
    return ledPositionArrays_.retain(std::move(array));
}

void* ResultStore::newBlock(std::size_t size) {
    // Rounds up to whole 8-byte words: 20 bytes give 27 / 8 = 3 words.
    const std::size_t words = (size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    return blocks_.retain(std::make_unique<std::uint64_t[]>(words));
}

std::size_t ResultStore::retainedCount() {
    return texts_.size() + channelDeviceInfos_.size() + channelInfos_.size() +
           ledPositionArrays_.size() + deviceInfos_.size() + ledPositions_.size() + blocks_.size();
}

}  // namespace sdk
