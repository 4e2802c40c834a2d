#include "api/device_decode.h"

#include <cstring>
#include <vector>

#include "api/led_colors.h"
#include "api/result_store.h"

namespace sdk {
namespace {

// A count for an array member: anything that is not an array counts as none.
int32_t arrayCount(const Json& value) {
    const int32_t size = value.size();
    return size > 0 ? size : 0;
}

}  // namespace

void copyDeviceId(const std::string& text, char (&field)[128]) {
    const std::size_t length = std::min(std::strlen(text.c_str()), sizeof field - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

HexlumeChannelsInfo decodeChannels(const Json& channels, ResultStore& store) {
    HexlumeChannelsInfo info{0, nullptr};
    const int32_t count = channels.isNull() ? 0 : arrayCount(channels);
    if (count == 0) {
        return info;
    }
    HexlumeChannelInfo* entries = store.newChannelInfos(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Json channel = channels.get(i);
        HexlumeChannelInfo& entry = entries[i];
        entry.totalLedsCount = channel.get("totalLedsCount").asInt();
        const Json devices = channel.get("devices");
        const int32_t devicesCount = devices.isNull() ? 0 : arrayCount(devices);
        if (devicesCount > 0) {
            HexlumeChannelDeviceInfo* attached =
                store.newChannelDeviceInfos(static_cast<std::size_t>(devicesCount));
            for (int32_t k = 0; k < devicesCount; ++k) {
                const Json device = devices.get(k);
                attached[k].type = device.get("type").asInt();
                attached[k].deviceLedCount = device.get("deviceLedCount").asInt();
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
    info.type = result.get("type").asInt();
    info.physicalLayout = result.get("physicalLayout").asInt();
    info.logicalLayout = result.get("logicalLayout").asInt();
    info.capsMask = result.get("capsMask").asInt();
    info.ledsCount = result.get("ledsCount").asInt();
    info.model = store.retainText(result.get("model").asString());
    if (result.hasMember("channels")) {
        info.channels = decodeChannels(result.get("channels"), store);
    }
    copyDeviceId(result.hasMember("deviceId") ? result.get("deviceId").asString() : std::string(),
                 info.deviceId);
}

HexlumeLedPosition decodeLedPosition(const Json& element) {
    HexlumeLedPosition position{};
    position.ledId = element.get("ledId").asInt();
    position.top = element.get("top").asInt();
    position.left = element.get("left").asInt();
    position.height = element.get("height").asInt();
    position.width = element.get("width").asInt();
    return position;
}

HexlumeLedPositions decodeLedPositions(const Json& result, ResultStore& store) {
    HexlumeLedPositions positions{0, nullptr};
    const int32_t count = arrayCount(result);
    if (count == 0) {
        return positions;
    }
    std::vector<HexlumeLedPosition> kept;
    kept.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const HexlumeLedPosition position = decodeLedPosition(result.get(i));
        if (position.ledId >= 1 && static_cast<uint32_t>(position.ledId) <= kMaxLedId) {
            kept.push_back(position);
        }
    }
    HexlumeLedPosition* array = store.newLedPositionArray(kept.size());
    std::copy(kept.begin(), kept.end(), array);
    positions.positionsCount = static_cast<int32_t>(kept.size());
    positions.positions = array;
    return positions;
}

}  // namespace sdk
