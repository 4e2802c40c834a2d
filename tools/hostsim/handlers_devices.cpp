// Device, layout, key and property queries.
#include "hostsim/handler_support.h"

namespace sdk::hostsim::detail {
namespace {

// Without channels nothing is appended, and the default-built value is returned as it is.
sdk::Json channelsJson(const Device& device) {
    sdk::Json channels;
    for (const Channel& channel : device.channels) {
        sdk::Json entry;
        // Summed from the same attached devices that are listed below, so total and parts agree:
        // two fans with 8 LEDs each give 16.
        entry["totalLedsCount"] = sdk::Json(channel.totalLedsCount());
        sdk::Json devices;
        for (const ChannelDevice& attached : channel.devices) {
            sdk::Json part;
            part["type"] = sdk::Json(attached.type);
            part["deviceLedCount"] = sdk::Json(attached.ledCount);
            devices.append(std::move(part));
        }
        entry["devices"] = std::move(devices);
        channels.append(std::move(entry));
    }
    return channels;
}

sdk::Json deviceInfoJson(const Device& device) {
    sdk::Json info;
    info["type"] = sdk::Json(device.type);
    info["model"] = sdk::Json(device.model);
    info["physicalLayout"] = sdk::Json(device.physicalLayout);
    info["logicalLayout"] = sdk::Json(device.logicalLayout);
    info["capsMask"] = sdk::Json(device.capsMask);
    // A model that passed validateDeviceModel has unique LED ids within 1..kMaxLedId, so its LED
    // count fits an int easily.
    info["ledsCount"] = sdk::Json(static_cast<int>(device.leds.size()));
    info["channels"] = channelsJson(device);
    info["deviceId"] = sdk::Json(device.deviceId);
    return info;
}

// Appends to the caller's list instead of returning one, so that several devices can share one
// flat list. Entries do not name their device, and positions count from each device's own corner,
// so only the LED id tells which device an entry belongs to.
void appendPositions(const Device& device, sdk::Json& positions) {
    for (const Led& led : device.leds) {
        sdk::Json position;
        position["ledId"] = sdk::Json(led.ledId);
        position["top"] = sdk::Json(led.top);
        position["left"] = sdk::Json(led.left);
        position["height"] = sdk::Json(led.height);
        position["width"] = sdk::Json(led.width);
        positions.append(std::move(position));
    }
}

// nullptr stands both for an index that is missing or not a whole number and for one that names no
// listed device; callers refuse either way.
const Device* requestedDevice(const ParsedRequest& request, const HostState& state) {
    const std::optional<int> index = intMember(request.params, "deviceIndex");
    return index ? state.listedDevice(*index) : nullptr;
}

// An unknown device or property leaves "result" out, so that the client
// does not take a refusal for a value.
template <typename Value, typename Wrap>
sdk::Json propertyReply(const ParsedRequest& request, const HostState& state, int typeBit,
                        const std::map<int, Value> Device::*table, Wrap wrap) {
    const Device* device = requestedDevice(request, state);
    const std::optional<int> id = intMember(request.params, "propertyId");
    // The type bit is tested before the lookup: asking for a bool with id 0x2001 fails, because
    // 0x2001 & 0x1000 is 0.
    if (device == nullptr || !id || (*id & typeBit) == 0)
        return errorReply(kErrInvalidArgument);
    // The table comes as a pointer to member, so one body serves both property maps; wrap then
    // turns the stored value into JSON.
    const std::map<int, Value>& properties = device->*table;
    auto found = properties.find(*id);
    if (found == properties.end())
        return errorReply(kErrInvalidArgument);
    return resultReply(wrap(found->second));
}

}  // namespace

sdk::Json handleGetDeviceCount(const ParsedRequest&, HostState& state, SessionInfo&) {
    return resultReply(sdk::Json(state.deviceCount()));
}

sdk::Json handleGetDeviceInfo(const ParsedRequest& request, HostState& state, SessionInfo&) {
    const Device* device = requestedDevice(request, state);
    // Unlike a property refusal, this one still passes a result, a default-built value, next to
    // the error code.
    if (device == nullptr)
        return resultReply(sdk::Json(), kErrInvalidArgument);
    return resultReply(deviceInfoJson(*device));
}

sdk::Json handleGetLedPositions(const ParsedRequest&, HostState& state, SessionInfo&) {
    sdk::Json positions;
    // listedDevice() is dereferenced unchecked, which relies on every index below deviceCount()
    // being listed. Host::answer holds its lock throughout, so no device is plugged or unplugged
    // during the loop.
    for (int i = 0; i < state.deviceCount(); ++i)
        appendPositions(*state.listedDevice(i), positions);
    return resultReply(std::move(positions));
}

sdk::Json handleGetLedPositionsByDeviceIndex(const ParsedRequest& request, HostState& state,
                                             SessionInfo&) {
    const Device* device = requestedDevice(request, state);
    if (device == nullptr)
        return resultReply(sdk::Json(), kErrInvalidArgument);
    sdk::Json positions;
    appendPositions(*device, positions);
    return resultReply(std::move(positions));
}

// The key arrives as its character code; letters match either case.
sdk::Json handleGetLedIdForKeyName(const ParsedRequest& request, HostState& state, SessionInfo&) {
    const std::optional<int> code = intMember(request.params, "keyName");
    // Letters are the only keys found this way; the code of a digit or a sign goes straight to the
    // refusal.
    const bool letter = code && ((*code >= 'A' && *code <= 'Z') || (*code >= 'a' && *code <= 'z'));
    if (letter) {
        // The range is already checked, so codes from 'a' up are lower case: 'q' is 113, and 113 -
        // 97 + 65 gives 81, 'Q'. Key names are compared exactly, so profiles need the upper case
        // letter.
        const char upper = static_cast<char>(*code >= 'a' ? *code - 'a' + 'A' : *code);
        const std::string name(1, upper);
        // If several listed devices have the key, the one with the lowest index answers.
        for (int i = 0; i < state.deviceCount(); ++i) {
            if (const Led* led = state.listedDevice(i)->findKey(name)) {
                return resultReply(sdk::Json(led->ledId));
            }
        }
    }
    // 0 cannot be mistaken for an LED, since valid ids start at 1.
    return resultReply(sdk::Json(0), kErrInvalidArgument);
}

sdk::Json handleGetBoolProperty(const ParsedRequest& request, HostState& state, SessionInfo&) {
    return propertyReply(request, state, kBoolPropertyBit, &Device::boolProperties,
                         [](bool value) { return sdk::Json(value); });
}

sdk::Json handleGetInt32Property(const ParsedRequest& request, HostState& state, SessionInfo&) {
    return propertyReply(request, state, kInt32PropertyBit, &Device::int32Properties,
                         [](int32_t value) { return sdk::Json(static_cast<int>(value)); });
}

}  // namespace sdk::hostsim::detail
