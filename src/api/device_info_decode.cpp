/*
 * Reads a device reply in one pass over its text, without building a JSON tree, and falls back to
 * the general parser when the text has a shape the scanner does not take. DeviceInfoReply tries
 * scanDeviceInfoReply first, which fills a ScannedDeviceInfo; if that fails, it parses the same
 * text into reply_. The scanned_ flag then tells resultIsNull and retain which of the two holds
 * the answer. From a scan, retain lays the record out in one block of the store; from a tree, it
 * goes through decodeDeviceInfo.
 */
#include "api/device_info_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "api/device_decode.h"
#include "api/envelope.h"
#include "api/result_store.h"
#include "json/json_scan.h"

namespace sdk {
namespace {

// null and [] both read as null: nothing at all.
bool scanNothing(JsonScanner& scan) {
    return scan.takeWord("null") || scan.takeWord("[]");
}

// std::exchange returns the old flag, so a first "type" is read, while a second falls through to
// the final false, as an unknown name does. That false fails the whole scan and leaves the reply
// to the parser. A missing member keeps the value the caller set.
bool scanDevice(JsonScanner& scan, HexlumeChannelDeviceInfo& device) {
    bool sawType = false;
    bool sawCount = false;
    return scan.object([&](std::string_view name) {
        if (name == "type" && !std::exchange(sawType, true)) {
            return scan.integer(device.type);
        }
        if (name == "deviceLedCount" && !std::exchange(sawCount, true)) {
            return scan.integer(device.deviceLedCount);
        }
        return false;
    });
}

bool scanChannel(JsonScanner& scan, ScannedDeviceInfo& out) {
    ScannedDeviceInfo::Channel channel;
    // The devices of all channels share one flat vector, and a channel records its range in it.
    // Channels with 2 and 3 devices get firstDevice 0 and 2, and devicesCount 2 and 3.
    channel.firstDevice = out.devices.size();
    bool sawTotal = false;
    bool sawDevices = false;
    const bool read = scan.object([&](std::string_view name) {
        if (name == "totalLedsCount" && !std::exchange(sawTotal, true)) {
            return scan.integer(channel.totalLedsCount);
        }
        if (name == "devices" && !std::exchange(sawDevices, true)) {
            return scanNothing(scan) || scan.array([&] {
                HexlumeChannelDeviceInfo device{0, 0};
                if (!scanDevice(scan, device)) {
                    return false;
                }
                out.devices.push_back(device);
                return true;
            });
        }
        return false;
    });
    if (!read) {
        return false;
    }
    channel.devicesCount = out.devices.size() - channel.firstDevice;
    out.channels.push_back(channel);
    return true;
}

bool scanChannels(JsonScanner& scan, ScannedDeviceInfo& out) {
    return scanNothing(scan) || scan.array([&] { return scanChannel(scan, out); });
}

// Member slots of "result", and the order the host writes them in.
enum ResultSlot {
    // The values are indexes: the five integer members must come first, in the order of `numbers`
    // in scanResult, and all eight must match kNames in slotNamed.
    kType,
    kPhysicalLayout,
    kLogicalLayout,
    kCapsMask,
    kLedsCount,
    kModel,
    kChannels,
    kDeviceId,
    kNoSlot
};
// This order is only a guess that speeds up the scan; a reply in another order is still read,
// through slotNamed.
constexpr ResultSlot kHostOrder[] = {kType,     kModel,     kPhysicalLayout, kLogicalLayout,
                                     kCapsMask, kLedsCount, kChannels,       kDeviceId};

// The name the host writes next, compared whole.
bool takeHostName(JsonScanner& scan, ResultSlot slot) {
    switch (slot) {
        case kType:
            return scan.takeLiteral("\"type\":");
        case kPhysicalLayout:
            return scan.takeLiteral("\"physicalLayout\":");
        case kLogicalLayout:
            return scan.takeLiteral("\"logicalLayout\":");
        case kCapsMask:
            return scan.takeLiteral("\"capsMask\":");
        case kLedsCount:
            return scan.takeLiteral("\"ledsCount\":");
        case kModel:
            return scan.takeLiteral("\"model\":");
        case kChannels:
            return scan.takeLiteral("\"channels\":");
        default:
            return scan.takeLiteral("\"deviceId\":");
    }
}

ResultSlot slotNamed(std::string_view name) {
    constexpr std::string_view kNames[] = {"type",     "physicalLayout", "logicalLayout",
                                           "capsMask", "ledsCount",      "model",
                                           "channels", "deviceId"};
    for (int slot = 0; slot < kNoSlot; ++slot) {
        if (name == kNames[slot]) {
            return static_cast<ResultSlot>(slot);
        }
    }
    return kNoSlot;
}

bool scanResult(JsonScanner& scan, ScannedDeviceInfo& out) {
    // hasResult stays false here, which resultIsNull later reports as a null result.
    if (scan.takeWord("null")) {
        return true;
    }
    if (!scan.take('{')) {
        return false;
    }
    out.hasResult = true;
    int32_t* const numbers[] = {&out.type, &out.physicalLayout, &out.logicalLayout, &out.capsMask,
                                &out.ledsCount};
    // One bit for each slot already read: capsMask is slot 3, so it sets bit value 8, and a second
    // capsMask finds it set and fails the scan.
    unsigned seen = 0;
    std::size_t next = 0;  // in kHostOrder
    do {
        ResultSlot slot;
        // While names arrive in host order, each costs one literal comparison. The first that
        // differs, even by a space before the colon, is read by scan.name, and setting `next` to
        // the end keeps the remaining members on that path.
        if (next < std::size(kHostOrder) && takeHostName(scan, kHostOrder[next])) {
            slot = kHostOrder[next];
            ++next;
        } else {
            std::string_view name;
            if (!scan.name(name)) {
                return false;
            }
            slot = slotNamed(name);
            next = std::size(kHostOrder);
        }
        if (slot == kNoSlot || (seen & (1u << slot)) != 0) {
            return false;
        }
        seen |= 1u << slot;
        bool read;
        // Relies on the enum order: slots 0 to 4 are the integers.
        if (slot <= kLedsCount) {
            read = scan.integer(*numbers[slot]);
        } else if (slot == kModel) {
            read = scan.text(out.model);
        } else if (slot == kChannels) {
            read = scanChannels(scan, out);
        } else {
            read = scan.text(out.deviceId);
        }
        if (!read) {
            return false;
        }
    } while (scan.take(','));
    return scan.take('}');
}

}  // namespace

// A reply without "result" can still scan successfully; hasResult then stays false, the same as
// for null.
bool scanDeviceInfoReply(std::string_view text, ScannedDeviceInfo& out) {
    JsonScanner scan(text);
    bool sawError = false;
    bool sawResult = false;
    // What follows the reply's closing brace is never read.
    return scan.object([&](std::string_view name) {
        if (name == "errorCode" && !std::exchange(sawError, true)) {
            int32_t errorCode = 0;  // read for its shape; the export ignores it
            return scan.integer(errorCode);
        }
        if (name == "result" && !std::exchange(sawResult, true)) {
            return scanResult(scan, out);
        }
        return false;
    });
}

// The pieces of the block follow one another, each ending where the next
// may begin; the block itself is aligned for any of them.
static_assert(sizeof(HexlumeDeviceInfo) % alignof(HexlumeChannelInfo) == 0, "channels after info");
static_assert(sizeof(HexlumeChannelInfo) % alignof(HexlumeChannelDeviceInfo) == 0,
              "devices after channels");

const HexlumeDeviceInfo* retainDeviceInfo(const ScannedDeviceInfo& scanned, ResultStore& store) {
    // One block: the record, the channels, their devices and the model text,
    // kept together under one lock and one allocation.
    const std::size_t modelLength =
        std::min(scanned.model.find('\0'), scanned.model.size());  // up to the first NUL
    const std::size_t channelsAt = sizeof(HexlumeDeviceInfo);
    const std::size_t devicesAt = channelsAt + scanned.channels.size() * sizeof(HexlumeChannelInfo);
    // The model text comes last because chars need no alignment, so its odd length cannot misplace
    // the pieces before it.
    const std::size_t modelAt =
        devicesAt + scanned.devices.size() * sizeof(HexlumeChannelDeviceInfo);
    auto* block = static_cast<char*>(store.newBlock(modelAt + modelLength + 1));
    auto* info = reinterpret_cast<HexlumeDeviceInfo*>(block);
    info->type = scanned.type;
    info->physicalLayout = scanned.physicalLayout;
    info->logicalLayout = scanned.logicalLayout;
    info->capsMask = scanned.capsMask;
    info->ledsCount = scanned.ledsCount;
    char* model = block + modelAt;
    if (modelLength > 0) {
        std::memcpy(model, scanned.model.data(), modelLength);
    }
    info->model = model;  // the block is zero-filled: the NUL is there
    // Without channels, the zero-filled block already holds a count of 0 and a null pointer.
    if (!scanned.channels.empty()) {
        auto* entries = reinterpret_cast<HexlumeChannelInfo*>(block + channelsAt);
        auto* devices = reinterpret_cast<HexlumeChannelDeviceInfo*>(block + devicesAt);
        // One copy serves all channels: the flat order is kept, so firstDevice indexes this array
        // as it did the vector.
        std::copy(scanned.devices.begin(), scanned.devices.end(), devices);
        for (std::size_t i = 0; i < scanned.channels.size(); ++i) {
            const ScannedDeviceInfo::Channel& channel = scanned.channels[i];
            entries[i].totalLedsCount = channel.totalLedsCount;
            // A channel without devices keeps its null pointer; otherwise it would point at the
            // next channel's devices, or past the last one.
            if (channel.devicesCount > 0) {
                entries[i].devicesCount = static_cast<int32_t>(channel.devicesCount);
                entries[i].devices = devices + channel.firstDevice;
            }
        }
        info->channels.channelsCount = static_cast<int32_t>(scanned.channels.size());
        info->channels.channels = entries;
    }
    copyDeviceId(scanned.deviceId, info->deviceId);
    return info;
}

DeviceInfoReply::DeviceInfoReply(std::string_view text) {
    scanned_ = scanDeviceInfoReply(text, info_);
    if (!scanned_) {
        // A scan that fails midway leaves the members and devices read so far, so they are dropped
        // before the parser takes over.
        info_ = ScannedDeviceInfo();
        reply_.emplace(Json::parse(text.data(), text.size()));
    }
}

bool DeviceInfoReply::resultIsNull() const {
    // reply_ is filled only when the scan failed, so it may be dereferenced only on that branch.
    return scanned_ ? !info_.hasResult : replyMember(*reply_, "result").isNull();
}

const HexlumeDeviceInfo* DeviceInfoReply::retain(ResultStore& store) const {
    if (scanned_) {
        return retainDeviceInfo(info_, store);
    }
    HexlumeDeviceInfo* info = store.newDeviceInfo();
    // The tree path makes separate requests to the store for the record, the text and the arrays,
    // instead of one block.
    decodeDeviceInfo(replyMember(*reply_, "result"), *info, store);
    return info;
}

}  // namespace sdk
