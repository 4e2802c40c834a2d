/*
 * Answers lookups on the device structs by walking their vectors in order, and checks a whole
 * model against the id rules. The find functions return pointers into the device's own LED vector,
 * so a result holds only while that vector is neither changed nor destroyed.
 */
#include "hostsim/device_model.h"

#include <set>

namespace sdk::hostsim {

int Channel::totalLedsCount() const {
    int total = 0;
    for (const ChannelDevice& device : devices)
        total += device.ledCount;
    return total;
}

const Led* Device::findLed(int ledId) const {
    for (const Led& led : leds) {
        if (led.ledId == ledId)
            return &led;
    }
    return nullptr;
}

const Led* Device::findKey(const std::string& keyName) const {
    // LEDs under no key have an empty keyName, so an empty search would otherwise match the first
    // of them.
    if (keyName.empty())
        return nullptr;
    for (const Led& led : leds) {
        if (led.keyName == keyName)
            return &led;
    }
    return nullptr;
}

std::string validateDeviceModel(const DeviceModel& model) {
    // One set serves all devices, because an LED id names one LED in the whole model: id 5 on
    // devices 0 and 1 is reported as "device 1: LED id 5 used twice".
    std::set<int> seen;
    for (size_t d = 0; d < model.devices.size(); ++d) {
        const Device& device = model.devices[d];
        const std::string where = "device " + std::to_string(d);
        for (const Led& led : device.leds) {
            if (led.ledId < 1 || led.ledId > kMaxLedId) {
                return where + ": LED id " + std::to_string(led.ledId) + " outside 1.." +
                       std::to_string(kMaxLedId);
            }
            if (!seen.insert(led.ledId).second) {
                return where + ": LED id " + std::to_string(led.ledId) + " used twice";
            }
        }
        for (const auto& property : device.boolProperties) {
            if ((property.first & kBoolPropertyBit) == 0) {
                return where + ": bool property " + std::to_string(property.first) +
                       " lacks bit 0x1000";
            }
        }
        for (const auto& property : device.int32Properties) {
            if ((property.first & kInt32PropertyBit) == 0) {
                return where + ": int32 property " + std::to_string(property.first) +
                       " lacks bit 0x2000";
            }
        }
    }
    return {};
}

}  // namespace sdk::hostsim
