// What a host instance is told at start; everything else it learns from its
// profile or from the clients.
#pragma once

#include <string>

namespace sdk::hostsim {

struct HostSettings {
    int protocolVersion = 16;
    std::string versionText = "4.2.17";
    bool breakingChanges = false;
    // Empty: the built-in profile.
    std::string profilePath;
    // Unknown profile members are warnings (Host::profileWarnings), not errors.
    bool lenientProfile = false;
    // Sessions served at once, those still waiting for their client
    // included; a client over the bound gets the empty answer.
    int maxSessions = 64;
    // Of those, from one peer process (when its id is known).
    int maxSessionsPerProcess = 16;
};

}  // namespace sdk::hostsim
