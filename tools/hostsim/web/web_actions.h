// The page's buttons as the console's commands: each action's parameters
// checked and turned into the Command the console would run, and one gate
// so that the console and the page run commands one at a time.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "hostsim/command_parser.h"
#include "hostsim/command_runner.h"
#include "hostsim/device_model.h"

namespace sdk::hostsim::web {

using ActionParams = std::multimap<std::string, std::string>;

struct ParsedAction {
    std::optional<Command> command;
    // Why not, when there is no command.
    std::string error;
};

// Actions: "key" (device, key, state=down|up), "unplug" and "plug" (device),
// "fault" (kind, ms, client, method, count), "restart" (ms). Unknown or
// repeated parameters are refused, and so is every value the host could not
// take: a device the profile does not have, a key that device lacks.
ParsedAction parseAction(const std::string& action, const ActionParams& params,
                         const DeviceModel& model);

class CommandGate {
  public:
    // A sleep ends early once `interrupted` is true.
    CommandGate(Host& host, const std::atomic<bool>& interrupted)
        : host_(host), interrupted_(interrupted) {}
    // Runs it as the console does, one command at a time (a sleep beside
    // them); what it reports is returned.
    CommandOutcome run(const Command& command, std::string& report);

  private:
    Host& host_;
    const std::atomic<bool>& interrupted_;
    std::mutex mutex_;
};

}  // namespace sdk::hostsim::web
