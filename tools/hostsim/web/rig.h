// What the web server shows and acts on: the running host, or a recording
// played back.
#pragma once

#include <string>

#include "hostsim/device_model.h"
#include "hostsim/web/rig_state.h"
#include "hostsim/web/web_actions.h"

namespace sdk::hostsim::web {

enum class ActionStatus { Done, Refused, Unsupported };

class IRig {
  public:
    virtual ~IRig() = default;
    // Called from the server's threads, any number at once.
    virtual RigState capture() const = 0;
    virtual DeviceModel model() const = 0;
    // A page button: a console command (live) or play, pause, step (replay).
    virtual ActionStatus act(const std::string& action, const ActionParams& params,
                             std::string& report) = 0;
};

class LiveRig : public IRig {
  public:
    LiveRig(Host& host, CommandGate& gate) : host_(host), gate_(gate) {}
    RigState capture() const override { return captureRig(host_); }
    DeviceModel model() const override { return host_.model(); }
    ActionStatus act(const std::string& action, const ActionParams& params,
                     std::string& report) override {
        ParsedAction parsed = parseAction(action, params, host_.model());
        if (!parsed.command) {
            report = parsed.error;
            return ActionStatus::Refused;
        }
        gate_.run(*parsed.command, report);
        return ActionStatus::Done;
    }

  private:
    Host& host_;
    CommandGate& gate_;
};

}  // namespace sdk::hostsim::web
