// What one host instance knows: its settings, its devices and which are
// plugged in, and the lighting the clients made. Not thread-safe: the host
// guards it with one lock.
#pragma once

#include <vector>

#include "hostsim/device_model.h"
#include "hostsim/lighting_state.h"
#include "hostsim/settings.h"

namespace sdk::hostsim {

// A client's standing that the method handlers read and change.
struct SessionInfo {
    int client = 0;
    bool keypressRegistered = false;
    bool subscribed = false;
    bool wantsNotifications() const { return keypressRegistered || subscribed; }
};

class HostState {
  public:
    HostState(HostSettings settings, DeviceModel model);

    const HostSettings& settings() const { return settings_; }
    const DeviceModel& model() const { return model_; }

    // Devices in the list that clients see: the plugged ones, in profile order.
    int deviceCount() const;
    // Null when `deviceIndex` is not in the list.
    const Device* listedDevice(int deviceIndex) const;
    // Null when no listed device has the LED.
    const Device* deviceOfLed(int ledId) const;

    // By profile index. False when there is no such device.
    bool setPlugged(int profileIndex, bool plugged);
    bool isPlugged(int profileIndex) const;

    LightingState& lighting() { return lighting_; }
    const LightingState& lighting() const { return lighting_; }

  private:
    HostSettings settings_;
    DeviceModel model_;
    std::vector<bool> plugged_;
    LightingState lighting_;
};

}  // namespace sdk::hostsim
