/*
 * Turns an action's name and text parameters into one console Command, or into the reason for
 * refusing it, and runs Commands behind a shared lock. parseAction chooses the parameter names the
 * action accepts, has Reader check them, then hands over to that action's function for the values.
 * Parsing consults the device model and leaves the host alone. CommandGate::run is the step that
 * acts on the host, and it returns the printed output as text.
 */
#include "hostsim/web/web_actions.h"

#include <set>
#include <sstream>

#include "hostsim/web/request_checks.h"

namespace sdk::hostsim::web {
namespace {

constexpr int kMaxDelayMs = 60000;
constexpr int kMaxRestartDownMs = 10000;
constexpr int kMaxClient = 1000000;
constexpr int kMaxCount = 1000;

// Looks up parameters for the action functions. It refers to the caller's map, so neither it nor
// the pointers from get may outlive that map. wellFormed must pass first: get returns one value of
// a repeated name without telling that there are more.
class Reader {
  public:
    Reader(const ActionParams& params, std::set<std::string> known)
        : params_(params), known_(std::move(known)) {}

    // Every parameter known and given once; else `error`.
    bool wellFormed(std::string& error) const {
        for (const auto& [name, value] : params_) {
            if (known_.count(name) == 0) {
                // An unknown name can be of any length, so the reply quotes 32 characters of it.
                // The repeated name below needs no cut, having matched a known one.
                error = "unknown parameter '" + name.substr(0, 32) + "'";
                return false;
            }
            if (params_.count(name) > 1) {
                error = "parameter '" + name + "' given more than once";
                return false;
            }
        }
        return true;
    }
    // Null means not given, which differs from given but empty: an empty value yields a pointer to
    // an empty string.
    const std::string* get(const std::string& name) const {
        auto it = params_.find(name);
        return it == params_.end() ? nullptr : &it->second;
    }

  private:
    const ActionParams& params_;
    const std::set<std::string> known_;
};

ParsedAction refuse(std::string error) {
    return ParsedAction{std::nullopt, std::move(error)};
}

// On failure `error` is filled for the caller to pass to refuse.
std::optional<int> deviceIndex(const Reader& reader, const DeviceModel& model, std::string& error) {
    const std::string* text = reader.get("device");
    if (text == nullptr) {
        error = "device missing";
        return std::nullopt;
    }
    const std::optional<int> index = parseBounded(*text, kMaxLedId);
    // kMaxLedId is just a ceiling for the parse; the profile's size decides. With two devices, 1
    // passes and 2 is refused.
    if (!index || static_cast<size_t>(*index) >= model.devices.size()) {
        error = "no device '" + text->substr(0, 16) + "' (the profile has " +
                std::to_string(model.devices.size()) + ")";
        return std::nullopt;
    }
    return index;
}

// The device is settled first because the key is looked up on it. The name check comes before that
// lookup, so the "has no key" refusal quotes text that has passed as a key name.
ParsedAction keyAction(const Reader& reader, const DeviceModel& model) {
    std::string error;
    const std::optional<int> device = deviceIndex(reader, model, error);
    if (!device)
        return refuse(error);
    const std::string* key = reader.get("key");
    const std::string* state = reader.get("state");
    if (key == nullptr || !plausibleKeyName(*key))
        return refuse("key missing or not a key name");
    if (model.devices[*device].findKey(*key) == nullptr)
        return refuse("device " + std::to_string(*device) + " has no key '" + *key + "'");
    if (state == nullptr || (*state != "down" && *state != "up"))
        return refuse("state must be down or up");
    Command command;
    command.kind = CommandKind::Key;
    command.key = *key;
    command.pressed = *state == "down";
    command.device = *device;
    return ParsedAction{command, ""};
}

ParsedAction plugAction(const Reader& reader, const DeviceModel& model, bool plug) {
    std::string error;
    const std::optional<int> device = deviceIndex(reader, model, error);
    if (!device)
        return refuse(error);
    Command command;
    command.kind = plug ? CommandKind::Plug : CommandKind::Unplug;
    command.device = *device;
    return ParsedAction{command, ""};
}

// Optional parameters that are absent leave the Command's default values in place.
ParsedAction faultAction(const Reader& reader) {
    const std::string* kind = reader.get("kind");
    if (kind == nullptr)
        return refuse("kind missing");
    Command command;
    // Returns before the other parameters are read, so values given along with "clear" have no
    // effect.
    if (*kind == "clear") {
        command.kind = CommandKind::ClearFaults;
        return ParsedAction{command, ""};
    }
    const std::optional<FaultKind> fault = faultKindFromName(*kind);
    if (!fault)
        return refuse("no fault kind '" + kind->substr(0, 32) + "'");
    command.kind = CommandKind::Fault;
    command.fault.kind = *fault;
    // Taken with any fault kind but required for a delay, where 0 counts as given.
    if (const std::string* ms = reader.get("ms")) {
        const std::optional<int> value = parseBounded(*ms, kMaxDelayMs);
        if (!value)
            return refuse("ms must be 0.." + std::to_string(kMaxDelayMs));
        command.fault.delayMs = *value;
    } else if (*fault == FaultKind::Delay) {
        return refuse("a delay needs ms");
    }
    if (const std::string* client = reader.get("client")) {
        const std::optional<int> value = parseBounded(*client, kMaxClient);
        if (!value)
            return refuse("client must be a client number");
        command.fault.client = *value;
    }
    if (const std::string* method = reader.get("method")) {
        // An empty method skips the name check and is stored as it is.
        if (!method->empty() && !plausibleMethodName(*method))
            return refuse("method must be a method name");
        command.fault.method = *method;
    }
    if (const std::string* count = reader.get("count")) {
        // The word is the one way to ask for kForever; a count of 0 is refused rather than read as
        // no limit.
        if (*count == "forever") {
            command.fault.count = kForever;
        } else {
            const std::optional<int> value = parseBounded(*count, kMaxCount);
            if (!value || *value == 0)
                return refuse("count must be 1.." + std::to_string(kMaxCount) + " or forever");
            command.fault.count = *value;
        }
    }
    return ParsedAction{command, ""};
}

ParsedAction restartAction(const Reader& reader) {
    Command command;
    command.kind = CommandKind::Restart;
    if (const std::string* ms = reader.get("ms")) {
        const std::optional<int> value = parseBounded(*ms, kMaxRestartDownMs);
        if (!value)
            return refuse("ms must be 0.." + std::to_string(kMaxRestartDownMs));
        command.number = *value;
    }
    return ParsedAction{command, ""};
}

}  // namespace

ParsedAction parseAction(const std::string& action, const ActionParams& params,
                         const DeviceModel& model) {
    // Choosing the set also tests the action: an unknown one is refused before its parameters are
    // looked at.
    std::set<std::string> known;
    if (action == "key") {
        known = {"device", "key", "state"};
    } else if (action == "unplug" || action == "plug") {
        known = {"device"};
    } else if (action == "fault") {
        known = {"kind", "ms", "client", "method", "count"};
    } else if (action == "restart") {
        known = {"ms"};
    } else {
        return refuse("no action '" + action.substr(0, 32) + "'");
    }
    const Reader reader(params, known);
    std::string error;
    if (!reader.wellFormed(error))
        return refuse(error);
    if (action == "key")
        return keyAction(reader, model);
    if (action == "unplug" || action == "plug")
        return plugAction(reader, model, action == "plug");
    if (action == "fault")
        return faultAction(reader);
    // Restart is the one action left here. A new action needs a branch in both chains: with one in
    // the first alone, it would end up as a restart.
    return restartAction(reader);
}

// The lock is held for the whole command, so a caller may wait until another thread's command has
// finished. `report` is filled whatever the outcome.
CommandOutcome CommandGate::run(const Command& command, std::string& report) {
    // A script's sleep holds up nobody else's commands.
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (command.kind != CommandKind::Sleep)
        lock.lock();
    // Each call prints into its own stream, so a sleep and a command running beside it do not mix
    // their output.
    std::ostringstream out;
    const CommandOutcome outcome = runCommand(host_, command, out, interrupted_);
    report = out.str();
    return outcome;
}

}  // namespace sdk::hostsim::web
