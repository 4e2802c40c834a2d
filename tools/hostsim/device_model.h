// The devices a host manages, as a profile describes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sdk::hostsim {

// Highest LED id a client may name.
constexpr int kMaxLedId = 1707;

// Property ids carry their value type in these bits.
constexpr int kBoolPropertyBit = 0x1000;
constexpr int kInt32PropertyBit = 0x2000;

struct Led {
    int ledId = 0;
    // Millimetres from the device's top left corner.
    double top = 0;
    double left = 0;
    double height = 0;
    double width = 0;
    // Empty when the LED is not under a key.
    std::string keyName;
    // What key notifications report for this key; 0 when none.
    int vendorKey = 0;
};

struct ChannelDevice {
    int type = 0;
    int ledCount = 0;
};

struct Channel {
    std::vector<ChannelDevice> devices;
    int totalLedsCount() const;
};

struct Device {
    int type = 0;
    std::string model;
    std::string deviceId;
    int physicalLayout = 0;
    int logicalLayout = 0;
    int capsMask = 0;
    std::vector<Led> leds;
    std::vector<Channel> channels;
    std::map<int, bool> boolProperties;
    std::map<int, int32_t> int32Properties;

    const Led* findLed(int ledId) const;
    const Led* findKey(const std::string& keyName) const;
};

struct DeviceModel {
    std::vector<Device> devices;
};

// Device types and layouts the built-in profile uses (documented in
// docs/hostsim.md; a profile may use any numbers).
enum DeviceType { DeviceTypeMouse = 1, DeviceTypeKeyboard = 2, DeviceTypeLedController = 5 };
enum ChannelDeviceType { ChannelDeviceFan = 1, ChannelDeviceStrip = 2 };

// Full-size keyboard, mouse and a two-channel LED controller.
DeviceModel defaultDeviceModel();

// Empty when the model is sound, else the first problem found: LED ids
// outside 1..kMaxLedId or used twice, property ids without their type bit.
std::string validateDeviceModel(const DeviceModel& model);

}  // namespace sdk::hostsim
