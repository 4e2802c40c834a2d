/*
 * Turns parsed JSON answers into the public C records, reading members by name. Plain numbers go
 * straight into the record, while arrays and the model text are obtained from the ResultStore, so
 * the record's pointers depend on that store. A device result passes through decodeDeviceInfo,
 * which hands its channels to decodeChannels and its id to copyDeviceId. Position lists are
 * filtered by id on the way.
 */
#include "api/device_decode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/envelope.h"
#include "api/led_colors.h"
#include "api/result_store.h"

namespace sdk {
namespace {

// A count for an array member: anything that is not an array counts as none.
int32_t arrayCount(const Json& value) {
    // A negative size must not get through: callers cast the count to std::size_t, where -1 would
    // become a huge allocation.
    const int32_t size = value.size();
    return size > 0 ? size : 0;
}

}  // namespace

void copyDeviceId(std::string_view text, char (&id)[128]) {
    // Without a NUL, find gives npos, the largest value, and drops out of the minimum. A 200-byte
    // text without one thus gives 127, leaving id[127] for the terminator.
    const std::size_t length = std::min({text.find('\0'), text.size(), sizeof id - 1});
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (length > 0) {
        std::memcpy(id, text.data(), length);
    }
    id[length] = '\0';
}

HexlumeChannelsInfo decodeChannels(const Json& channels, ResultStore& store) {
    HexlumeChannelsInfo info{0, nullptr};
    const int32_t count = channels.isNull() ? 0 : arrayCount(channels);
    if (count == 0) {
        return info;
    }
    HexlumeChannelInfo* entries = store.newChannelInfos(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Json& channel = channels.at(i);
        HexlumeChannelInfo& entry = entries[i];
        entry.totalLedsCount = replyMember(channel, "totalLedsCount").asInt();
        const Json& devices = replyMember(channel, "devices");
        const int32_t devicesCount = devices.isNull() ? 0 : arrayCount(devices);
        if (devicesCount > 0) {
            HexlumeChannelDeviceInfo* attached =
                store.newChannelDeviceInfos(static_cast<std::size_t>(devicesCount));
            for (int32_t k = 0; k < devicesCount; ++k) {
                const Json& device = devices.at(k);
                attached[k].type = replyMember(device, "type").asInt();
                attached[k].deviceLedCount = replyMember(device, "deviceLedCount").asInt();
            }
            entry.devicesCount = devicesCount;
            entry.devices = attached;
        }
    }
    info.channelsCount = count;
    info.channels = entries;
    return info;
}

void decodeDeviceInfo(const Json& result, HexlumeDeviceInfo& info, ResultStore& store) {
    info.type = replyMember(result, "type").asInt();
    info.physicalLayout = replyMember(result, "physicalLayout").asInt();
    info.logicalLayout = replyMember(result, "logicalLayout").asInt();
    info.capsMask = replyMember(result, "capsMask").asInt();
    info.ledsCount = replyMember(result, "ledsCount").asInt();
    info.model = store.retainText(replyMember(result, "model").asStringView());
    // Without the member, info.channels keeps what the caller put there, hence the need for a
    // zero-filled record.
    if (result.hasMember("channels")) {
        info.channels = decodeChannels(replyMember(result, "channels"), store);
    }
    copyDeviceId(replyMember(result, "deviceId").asStringView(), info.deviceId);
}

HexlumeLedPosition decodeLedPosition(const Json& element) {
    HexlumeLedPosition position{};
    position.ledId = replyMember(element, "ledId").asInt();
    position.top = replyMember(element, "top").asInt();
    position.left = replyMember(element, "left").asInt();
    position.height = replyMember(element, "height").asInt();
    position.width = replyMember(element, "width").asInt();
    return position;
}

HexlumeLedPositions decodeLedPositions(const Json& result, ResultStore& store) {
    HexlumeLedPositions positions{0, nullptr};
    const int32_t count = arrayCount(result);
    if (count == 0) {
        return positions;
    }
    // Collected here first, because the array's size is known only after the ids are checked.
    std::vector<HexlumeLedPosition> kept;
    kept.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const HexlumeLedPosition position = decodeLedPosition(result.at(i));
        if (position.ledId >= 1 && static_cast<uint32_t>(position.ledId) <= kMaxLedId) {
            kept.push_back(position);
        }
    }
    // If the filter dropped every element, this asks for an array of 0 entries; an empty reply
    // returned a null pointer above.
    HexlumeLedPosition* array = store.newLedPositionArray(kept.size());
    std::copy(kept.begin(), kept.end(), array);
    positions.positionsCount = static_cast<int32_t>(kept.size());
    positions.positions = array;
    return positions;
}

}  // namespace sdk
