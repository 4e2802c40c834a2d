/*
 * Two numberings of the devices meet here: the profile index, which stays fixed, and the list
 * index, which counts plugged devices alone and so shifts when an earlier one is unplugged. One
 * flag per profile device, in the same order as the model's devices, links the two.
 */
#include "hostsim/host_state.h"

#include <utility>

namespace sdk::hostsim {

HostState::HostState(HostSettings settings, DeviceModel model)
    : settings_(std::move(settings)),
      model_(std::move(model)),
      plugged_(model_.devices.size(), true) {}

int HostState::deviceCount() const {
    int count = 0;
    for (bool plugged : plugged_)
        count += plugged ? 1 : 0;
    return count;
}

const Device* HostState::listedDevice(int deviceIndex) const {
    if (deviceIndex < 0)
        return nullptr;
    int listed = 0;
    for (size_t i = 0; i < model_.devices.size(); ++i) {
        if (!plugged_[i])
            continue;
        // With three devices and the middle one unplugged, deviceIndex 1 reaches profile device 2,
        // because the skipped device does not advance the count.
        if (listed++ == deviceIndex)
            return &model_.devices[i];
    }
    return nullptr;
}

const Device* HostState::deviceOfLed(int ledId) const {
    for (size_t i = 0; i < model_.devices.size(); ++i) {
        if (plugged_[i] && model_.devices[i].findLed(ledId) != nullptr)
            return &model_.devices[i];
    }
    return nullptr;
}

bool HostState::setPlugged(int profileIndex, bool plugged) {
    if (profileIndex < 0 || static_cast<size_t>(profileIndex) >= plugged_.size())
        return false;
    // Setting the value already held also returns true, so the result does not tell whether
    // anything changed.
    plugged_[profileIndex] = plugged;
    return true;
}

bool HostState::isPlugged(int profileIndex) const {
    return profileIndex >= 0 && static_cast<size_t>(profileIndex) < plugged_.size() &&
           plugged_[profileIndex];
}

}  // namespace sdk::hostsim
