/*
 * Maps each parsed command to calls on the Host and reports the outcome as text on the given
 * stream. One switch handles every kind; failures become messages rather than a different return
 * value, so only quit makes the caller's loop end. The file keeps no state of its own: devices,
 * clients and armed faults all live in the host, and the status printer reads them back from
 * there.
 */
#include "hostsim/command_runner.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace sdk::hostsim {
namespace {

// Waits in steps of 10 ms so that a change of the flag is noticed soon, at the price of ending up
// to a step late. The steady clock keeps the length right when the system time is changed. With 0
// ms it returns without sleeping.
void sleepUnlessInterrupted(int ms, const std::atomic<bool>& interrupted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!interrupted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The whole text must be a number, in the same notations as the parser accepts: "0x1E" and "30"
// both give 30. The value is left alone when the text is refused.
bool isNumber(const std::string& text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        return false;
    value = static_cast<int>(parsed);
    return true;
}

void reportSent(std::ostream& out, const char* what, int clients) {
    out << what << ": sent to " << clients << (clients == 1 ? " client\n" : " clients\n");
}

}  // namespace

// Runs on the caller's thread and returns once the command is done, so a sleep holds back the
// commands that follow it.
CommandOutcome runCommand(Host& host, const Command& command, std::ostream& out,
                          const std::atomic<bool>& interrupted) {
    switch (command.kind) {
        case CommandKind::Key: {
            // A device named by index is checked first, so that a wrong index and an unplugged
            // device get messages of their own. Otherwise both would end in the "has no key"
            // message below. With -1 the choice is left to the host and these checks are skipped.
            if (command.device >= 0) {
                const size_t listed = host.model().devices.size();
                // The index is known not to be negative here, so the cast cannot turn it into a
                // huge value. With three devices, 0 to 2 pass.
                if (static_cast<size_t>(command.device) >= listed) {
                    out << "key: no device " << command.device << " (the profile has " << listed
                        << (listed == 1 ? " device)\n" : " devices)\n");
                    break;
                }
                if (!host.isPlugged(command.device)) {
                    out << "key: device " << command.device << " is unplugged\n";
                    break;
                }
            }
            // A key name of the profile first: "1" is the key, not code 1.
            int sent = host.sendKey(command.key, command.pressed, command.device);
            int code = 0;
            // A negative result means that no key matched; 0 is a success that reached no client
            // and is reported as such. Only a name without a match is tried as a number, so "0x1E"
            // ends up as code 30 unless the profile has a key of that name.
            if (sent < 0 && isNumber(command.key, code)) {
                sent = host.sendKeyCode(code, command.pressed, command.device);
            }
            if (sent < 0) {
                out << "key: "
                    << (command.device >= 0 ? "device " + std::to_string(command.device)
                                            : std::string("no listed device"))
                    << (command.device >= 0 ? " has no key '" : " has key '") << command.key
                    << "'\n";
            } else {
                reportSent(out, "key", sent);
            }
            break;
        }
        case CommandKind::Unplug:
        case CommandKind::Plug: {
            const bool plug = command.kind == CommandKind::Plug;
            // The host answers false both for an unknown index and for a device already in the
            // wanted state, hence the combined message.
            const bool done = plug ? host.plug(command.device) : host.unplug(command.device);
            out << (plug ? "plug " : "unplug ") << command.device
                << (done ? ": done\n" : ": no such device, or already so\n");
            break;
        }
        case CommandKind::Sleep:
            sleepUnlessInterrupted(command.number, interrupted);
            break;
        case CommandKind::Notify:
            reportSent(out, "notify", host.sendNotification(command.text));
            break;
        case CommandKind::Fault:
            // Arming only stores the rule, so the message confirms that and not that the fault has
            // struck.
            host.faults().add(command.fault);
            out << "fault " << faultKindName(command.fault.kind) << ": armed\n";
            break;
        case CommandKind::ClearFaults:
            host.faults().clear();
            out << "faults cleared\n";
            break;
        case CommandKind::ClosePipes:
        case CommandKind::CloseCallback: {
            const bool pipes = command.kind == CommandKind::ClosePipes;
            const bool done = pipes ? host.closeClientPipes(command.number)
                                    : host.closeClientCallback(command.number);
            out << "close " << (pipes ? "pipes " : "callback ") << command.number
                << (done ? ": done\n" : ": no such client, or already closed\n");
            break;
        }
        case CommandKind::Restart:
            out << "restarting\n";
            // A restart that fails still returns Continue, so the command channel stays usable and
            // a later restart or quit can be given.
            if (!host.restart(command.number))
                out << "restart failed: " << host.lastError() << "\n";
            break;
        case CommandKind::Status:
            printStatus(host, out);
            break;
        case CommandKind::Quit:
            // Stopping the host is left to the caller, which learns of the request through this
            // value.
            return CommandOutcome::Quit;
    }
    return CommandOutcome::Continue;
}

// Gathers its facts through separate calls, so on a running host the lines may stem from slightly
// different moments.
void printStatus(const Host& host, std::ostream& out) {
    const HostSettings settings = host.settings();
    out << "host " << (host.isRunning() ? "running" : "stopped") << ", protocol "
        << settings.protocolVersion << ", version " << settings.versionText << "\n";
    const DeviceModel model = host.model();
    // The index printed is the one that key, plug and unplug take. Unplugged devices stay in the
    // model, so they are listed with a mark and the numbers of the others do not shift.
    for (size_t i = 0; i < model.devices.size(); ++i) {
        const Device& d = model.devices[i];
        out << "  device " << i << ": " << d.model << " (" << d.deviceId << "), " << d.leds.size()
            << " LEDs" << (host.isPlugged(static_cast<int>(i)) ? "" : " [unplugged]") << "\n";
    }
    for (const ClientStatus& c : host.clients()) {
        // Open pipes are the normal case and only closed ones are marked, while registrations and
        // control show up only when present.
        out << "  client " << c.client << ": " << c.pipeName
            << (c.requestsOpen ? "" : " [requests closed]")
            << (c.callbackOpen ? "" : " [callback closed]") << (c.keypressRegistered ? " keys" : "")
            << (c.subscribed ? " events" : "") << " priority " << c.layerPriority
            << (c.holdsControl ? " control" : "") << "\n";
    }
    const ConnectionCounts counts = host.connectionCounts();
    const ClientIdCounts& ids = counts.clientIds;
    out << "  connections: " << counts.sessions << " of " << counts.maxSessions << " sessions, "
        << ids.waitingIn << " \"_in\" and " << ids.waitingOut
        << " \"_out\" halves waiting; refused " << counts.refusedSessions
        << " sessions over the bound, closed " << ids.expired << " expired and " << ids.displaced
        << " displaced halves, " << ids.oversizeIds << " oversize ids; accept failures "
        << ids.acceptFailures << "\n";
    // Filters left at "any" are omitted, and the count is always shown. The line resembles the
    // fault command but cannot be typed back: the parser would refuse the "ms" after a delay.
    for (const FaultRule& f : host.faults().rules()) {
        out << "  fault " << faultKindName(f.kind);
        if (f.kind == FaultKind::Delay)
            out << " " << f.delayMs << " ms";
        if (f.client != 0)
            out << " client=" << f.client;
        if (!f.method.empty())
            out << " method=" << f.method;
        out << " count=";
        if (f.count == kForever) {
            out << "forever\n";
        } else {
            out << f.count << "\n";
        }
    }
}

}  // namespace sdk::hostsim
