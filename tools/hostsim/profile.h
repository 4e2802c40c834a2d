// Profile files: a device model as JSON (format in docs/hostsim.md).
#pragma once

#include <optional>
#include <string>

#include "hostsim/device_model.h"

namespace sdk::hostsim {

struct ProfileResult {
    std::optional<DeviceModel> model;
    // Where and why the profile was refused; empty on success.
    std::string error;
};

ProfileResult parseProfile(const std::string& text);
ProfileResult loadProfileFile(const std::string& path);

// The profile text of a model; parseProfile reads it back to the same model.
std::string profileText(const DeviceModel& model);

}  // namespace sdk::hostsim
