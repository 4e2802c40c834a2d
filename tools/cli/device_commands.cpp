// devices, info, positions, key: what the host manages.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "arguments.h"
#include "commands.h"

namespace sdk::cli {
namespace {

// Writes one complete object, so it can stand alone, as in runInfo, or as an element of an open
// array, as in runDevices. The index comes from the caller. A device without channels gets an
// empty "channels" array, not a missing member.
void deviceJson(JsonOut& json, int32_t index, const HexlumeDeviceInfo& info) {
    json.beginObject();
    json.key("index").value(index);
    json.key("type").value(info.type);
    json.key("model").value(info.model);
    json.key("deviceId").value(info.deviceId);
    json.key("physicalLayout").value(info.physicalLayout);
    json.key("logicalLayout").value(info.logicalLayout);
    json.key("capsMask").value(info.capsMask);
    json.key("ledsCount").value(info.ledsCount);
    json.key("channels").beginArray();
    for (int32_t c = 0; c < info.channels.channelsCount; ++c) {
        const HexlumeChannelInfo& channel = info.channels.channels[c];
        json.beginObject().key("totalLedsCount").value(channel.totalLedsCount);
        json.key("devices").beginArray();
        for (int32_t d = 0; d < channel.devicesCount; ++d) {
            json.beginObject();
            json.key("type").value(channel.devices[d].type);
            json.key("deviceLedCount").value(channel.devices[d].deviceLedCount);
            json.endObject();
        }
        json.endArray().endObject();
    }
    json.endArray();
    json.endObject();
}

// Writes a member and not a whole value, so the caller must have an object open.
void hostJson(JsonOut& json, const Context& context) {
    json.key("host").beginObject();
    json.key("version").value(context.host.serverVersion);
    json.key("protocol").value(context.host.serverProtocolVersion);
    json.endObject();
}

std::string hostLine(const Context& context) {
    // The version may be null, and adding a null pointer to a string is undefined behavior. The
    // JSON path needs no such test, because JsonOut writes a null text as null.
    const char* version = context.host.serverVersion ? context.host.serverVersion : "(no version)";
    return std::string("host ") + version + ", protocol " +
           std::to_string(context.host.serverProtocolVersion);
}

// The index argument, as checkDevice has seen it.
int32_t deviceIndex(const std::string& text) {
    return parseInt32(text).value();
}

}  // namespace

// Fetches all the device records before it prints anything, so a failure at a later device gives
// an error alone and not half a list. The collected pointers are read only after the last fetch,
// so this relies on the library keeping earlier records valid while later ones are requested.
int runDevices(Context& context, const Arguments&) {
    const int32_t count = HexlumeGetDeviceCount();
    if (count < 0)
        return reportFailure(context, "device count", HexlumeGetLastError());

    std::vector<const HexlumeDeviceInfo*> infos;
    for (int32_t i = 0; i < count; ++i) {
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(i);
        if (!info)
            return reportFailure(context, "device " + std::to_string(i), HexlumeGetLastError(), 0,
                                 kBadDevice);
        infos.push_back(info);
    }

    if (context.json) {
        JsonOut json;
        json.beginObject();
        hostJson(json, context);
        json.key("devices").beginArray();
        for (int32_t i = 0; i < count; ++i)
            deviceJson(json, i, *infos[i]);
        json.endArray().endObject();
        printJson(json);
        return ExitSuccess;
    }
    std::printf("%s\n", hostLine(context).c_str());
    // Starts at 2, the length of the heading "id", and grows to the longest id: ids of 5 and 9
    // bytes give a column of 9. The width goes to printf through '*', which takes an int, hence
    // the cast.
    int idWidth = 2;
    for (const HexlumeDeviceInfo* info : infos)
        idWidth = std::max(idWidth, static_cast<int>(std::string(info->deviceId).size()));
    std::printf("%-3s %-4s  %-*s  %5s  %s\n", "#", "type", idWidth, "id", "LEDs", "model");
    for (int32_t i = 0; i < count; ++i) {
        const HexlumeDeviceInfo& info = *infos[i];
        std::printf("%-3d %-4d  %-*s  %5d  %s\n", i, info.type, idWidth, info.deviceId,
                    info.ledsCount, info.model);
    }
    return ExitSuccess;
}

int runInfo(Context& context, const Arguments& arguments) {
    const int32_t index = deviceIndex(arguments.positional[0]);
    const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(index);
    if (!info)
        return reportFailure(context, "device " + std::to_string(index), HexlumeGetLastError(), 0,
                             kBadDevice);

    if (context.json) {
        JsonOut json;
        deviceJson(json, index, *info);
        printJson(json);
        return ExitSuccess;
    }
    std::printf("device %d: %s\n", index, info->model);
    std::printf("  %-16s %s\n", "id", info->deviceId);
    std::printf("  %-16s %d\n", "type", info->type);
    std::printf("  %-16s %d\n", "physical layout", info->physicalLayout);
    std::printf("  %-16s %d\n", "logical layout", info->logicalLayout);
    std::printf("  %-16s 0x%x\n", "caps mask", static_cast<unsigned>(info->capsMask));
    std::printf("  %-16s %d\n", "LEDs", info->ledsCount);
    // Each channel becomes one line. With 24 LEDs from a device of type 1 with 8 and one of type 2
    // with 16, channel 0 reads "24 LEDs: type 1 (8), type 2 (16)".
    for (int32_t c = 0; c < info->channels.channelsCount; ++c) {
        const HexlumeChannelInfo& channel = info->channels.channels[c];
        std::string parts;
        for (int32_t d = 0; d < channel.devicesCount; ++d) {
            // The colon comes before the first part only, so a channel without devices leaves
            // parts empty and its line ends after "LEDs".
            parts += d == 0 ? ": " : ", ";
            parts += "type " + std::to_string(channel.devices[d].type) + " (" +
                     std::to_string(channel.devices[d].deviceLedCount) + ")";
        }
        const std::string label = "channel " + std::to_string(c);
        std::printf("  %-16s %d LEDs%s\n", label.c_str(), channel.totalLedsCount, parts.c_str());
    }
    return ExitSuccess;
}

// Chooses the list to print, notes in deviceOf which device each LED belongs to, and then prints
// both cases through the same code. Without an argument the list covers every device, and the
// owners have to be gathered by asking for each device's own list.
int runPositions(Context& context, const Arguments& arguments) {
    const HexlumeLedPositions* positions = nullptr;
    std::string what = "LED positions";
    // The device of each LED, by index; -1 where the host does not say.
    std::map<int32_t, int32_t> deviceOf;
    if (arguments.positional.empty()) {
        positions = HexlumeGetLedPositions();
        if (!positions)
            return reportFailure(context, what, HexlumeGetLastError());
        // Only hosts of protocol 3 and later list the LEDs device by device.
        const int32_t count = context.host.serverProtocolVersion >= 3 ? HexlumeGetDeviceCount() : 0;
        // A failed device count is negative, so the loop does not run and the positions are still
        // printed, with their devices unknown.
        for (int32_t device = 0; device < count; ++device) {
            const HexlumeLedPositions* own = HexlumeGetLedPositionsByDeviceIndex(device);
            // A device whose own list is null is passed over without an error: its LEDs merely
            // stay without an owner. If two devices name the same LED id, the one with the higher
            // index is kept.
            for (int32_t i = 0; own && i < own->positionsCount; ++i)
                deviceOf[own->positions[i].ledId] = device;
        }
    } else {
        const int32_t index = deviceIndex(arguments.positional[0]);
        positions = HexlumeGetLedPositionsByDeviceIndex(index);
        what = "LED positions of device " + std::to_string(index);
        // Here the one list asked for is the whole result, so its absence is an error, unlike in
        // the loop above.
        if (!positions)
            return reportFailure(context, what, HexlumeGetLastError(), 3, kBadDevice);
        // Fills the same map with the one index, so the output below need not know which case it
        // was.
        for (int32_t i = 0; i < positions->positionsCount; ++i)
            deviceOf[positions->positions[i].ledId] = index;
    }
    // Uses find because operator[] would insert a 0 for an unknown LED and so credit it to device
    // 0. The -1 becomes null in the JSON and "?" in the table.
    const auto device = [&](int32_t ledId) {
        const auto found = deviceOf.find(ledId);
        return found == deviceOf.end() ? -1 : found->second;
    };

    if (context.json) {
        JsonOut json;
        json.beginObject().key("positions").beginArray();
        for (int32_t i = 0; i < positions->positionsCount; ++i) {
            const HexlumeLedPosition& p = positions->positions[i];
            json.beginObject().key("device");
            if (device(p.ledId) >= 0)
                json.value(device(p.ledId));
            else
                json.null();
            json.key("ledId").value(p.ledId);
            json.key("top").value(p.top).key("left").value(p.left);
            json.key("height").value(p.height).key("width").value(p.width);
            json.endObject();
        }
        json.endArray().endObject();
        printJson(json);
        return ExitSuccess;
    }
    std::printf("%6s %5s %7s %7s %7s %7s\n", "device", "LED", "top", "left", "height", "width");
    for (int32_t i = 0; i < positions->positionsCount; ++i) {
        const HexlumeLedPosition& p = positions->positions[i];
        const std::string owner = device(p.ledId) >= 0 ? std::to_string(device(p.ledId)) : "?";
        std::printf("%6s %5d %7g %7g %7g %7g\n", owner.c_str(), p.ledId, p.top, p.left, p.height,
                    p.width);
    }
    return ExitSuccess;
}

// Only the first character is passed on. main has run checkKey and the argument count by then, so
// positional[0] exists.
int runKey(Context& context, const Arguments& arguments) {
    const std::string& letter = arguments.positional[0];
    const int32_t ledId = HexlumeGetLedIdForKeyName(letter[0]);
    // Read straight after the lookup, before another library call can replace it; the id alone
    // does not tell a missing key from a failed call.
    const HexlumeError error = HexlumeGetLastError();
    // An id of 0 means no LED. Whether the library reports that as success or as an invalid
    // argument, the user gets the same message about the missing key.
    if (ledId == 0 && (error == ErrSuccess || error == ErrInvalidArgument)) {
        return reportError(context, "key " + letter, ErrInvalidArgument,
                           "no device of the host has a key " + letter);
    }
    // What is left of the failures: an id of 0 for another reason, such as an unreachable host, or
    // an error set beside an id.
    if (ledId == 0 || error != ErrSuccess)
        return reportFailure(context, "key " + letter, error);
    if (context.json) {
        JsonOut json;
        json.beginObject().key("key").value(letter).key("ledId").value(ledId).endObject();
        printJson(json);
    } else {
        std::printf("%s = LED %d\n", letter.c_str(), ledId);
    }
    return ExitSuccess;
}

}  // namespace sdk::cli
