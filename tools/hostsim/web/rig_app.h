// The executable's web modes that need no host: --render and --replay.
#pragma once

#include <atomic>
#include <string>

#include "hostsim/web/request_checks.h"

namespace sdk::hostsim::web {

// Writes the recording at `recordingPath` as an animated SVG; the exit code.
int renderRecording(const std::string& recordingPath, const std::string& svgPath);

// Serves the recording to the page, to requests with `token`, until
// `interrupted`; the exit code.
int serveReplay(const std::string& recordingPath, const WebAddress& address,
                const std::string& token, const std::atomic<bool>& interrupted);

}  // namespace sdk::hostsim::web
