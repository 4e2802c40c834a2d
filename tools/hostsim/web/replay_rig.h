// --replay: a recording served to the page as if it were the host, frame by
// frame at its recorded pace, paused or stepped from the page.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "hostsim/web/recording.h"
#include "hostsim/web/rig.h"

namespace sdk::hostsim::web {

class ReplayRig : public IRig {
  public:
    // Frame 0 (the state the recording began with) is applied at once.
    explicit ReplayRig(Recording recording);
    ~ReplayRig() override;
    ReplayRig(const ReplayRig&) = delete;
    ReplayRig& operator=(const ReplayRig&) = delete;

    // Called after each frame applied, on the player's thread or the caller's.
    void setObserver(std::function<void()> observer);

    RigState capture() const override;
    DeviceModel model() const override { return recording_.model; }
    // "play", "pause", "step" (one frame, pausing); no parameters.
    ActionStatus act(const std::string& action, const ActionParams& params,
                     std::string& report) override;

    void play();
    void pause();
    // False at the end.
    bool step();

  private:
    void run();
    // With mutex_ held.
    void applyNext();

    const Recording recording_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    LitReplay lit_;
    size_t applied_ = 0;
    bool playing_ = false;
    bool stopping_ = false;
    // Recorded time of the last frame applied.
    double frameTimeMs_ = 0;
    std::vector<RecordedRequest> log_;
    std::uint64_t logTotal_ = 0;
    std::function<void()> observer_;
    std::thread thread_;
};

}  // namespace sdk::hostsim::web
