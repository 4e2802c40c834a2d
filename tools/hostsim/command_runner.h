// Carries out the command channel's commands on a host.
#pragma once

#include <atomic>
#include <ostream>

#include "hostsim/command_parser.h"
#include "hostsim/host.h"

namespace sdk::hostsim {

enum class CommandOutcome { Continue, Quit };

// Reports what it did, or why it could not, on `out`. A sleep ends early
// when `interrupted` becomes true.
CommandOutcome runCommand(Host& host, const Command& command, std::ostream& out,
                          const std::atomic<bool>& interrupted);

// The summary that `status` prints.
void printStatus(const Host& host, std::ostream& out);

}  // namespace sdk::hostsim
