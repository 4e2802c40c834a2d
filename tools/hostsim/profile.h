// Profile files: a device model as JSON (format in docs/hostsim.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostsim/device_model.h"

namespace sdk::hostsim {

struct ProfileResult {
    std::optional<DeviceModel> model;
    // Where and why the profile was refused; empty on success.
    std::string error;
    // Unknown members when read leniently, each with its place.
    std::vector<std::string> warnings;
};

// A member the format does not know is an error, since a misspelt one would
// otherwise be dropped without a word; `lenient` makes it a warning.
ProfileResult parseProfile(const std::string& text, bool lenient = false);
ProfileResult loadProfileFile(const std::string& path, bool lenient = false);

// The profile text of a model, indented, members in a fixed order, numbers
// in their shortest exact form; parseProfile reads it back to the same model.
std::string profileText(const DeviceModel& model);

}  // namespace sdk::hostsim
