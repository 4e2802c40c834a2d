/*
 * Plays a loaded recording on a thread of its own and presents the result as a rig's state.
 * applied_ is both the number of frames applied and the index of the next one. play(), pause(),
 * step() and the player thread change it or playing_ under mutex_, and a notify on wake_ makes the
 * thread look again. Observers are called after the lock is released, because one that calls
 * capture() would otherwise block on the same mutex.
 */
#include "hostsim/web/replay_rig.h"

#include <algorithm>
#include <chrono>

namespace sdk::hostsim::web {

ReplayRig::ReplayRig(Recording recording) : recording_(std::move(recording)), lit_(recording_) {
    if (!recording_.frames.empty())
        applyNext();
    // Started last: the thread uses the other members, and frame 0 was applied above without the
    // lock.
    thread_ = std::thread([this] { run(); });
}

ReplayRig::~ReplayRig() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ReplayRig::setObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

// applied_ must be below the number of frames. The log keeps the newest kLogTail entries, while
// logTotal_ counts every notification shown and is not reset when play() starts over.
void ReplayRig::applyNext() {
    const RecordedFrame& frame = recording_.frames[applied_++];
    lit_.apply(frame);
    frameTimeMs_ = frame.timeMs;
    // Notifications show in the page's request log.
    for (const RecordedNotification& notification : frame.notifications) {
        RecordedRequest shown;
        shown.method = "notification";
        shown.text = "notification to " + std::to_string(notification.clients) +
                     " clients: " + notification.text;
        log_.push_back(shown);
        ++logTotal_;
        if (log_.size() > kLogTail)
            log_.erase(log_.begin());
    }
}

RigState ReplayRig::capture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    RigState state;
    state.running = true;
    state.devices = lit_.devices();
    state.logTail = log_;
    state.logTotal = logTotal_;
    state.replay.active = true;
    state.replay.playing = playing_;
    state.replay.frame = applied_;
    state.replay.frames = recording_.frames.size();
    state.replay.timeMs = frameTimeMs_;
    return state;
}

ActionStatus ReplayRig::act(const std::string& action, const ActionParams& params,
                            std::string& report) {
    // An unknown action is Unsupported, while a known one with parameters is Refused. A step at
    // the end is still Done; just the report differs.
    if (action != "play" && action != "pause" && action != "step") {
        report = "a replay has no '" + action.substr(0, 32) + "'; play, pause and step only";
        return ActionStatus::Unsupported;
    }
    if (!params.empty()) {
        report = action + " takes no parameters";
        return ActionStatus::Refused;
    }
    if (action == "play") {
        play();
        report = "playing\n";
    } else if (action == "pause") {
        pause();
        report = "paused\n";
    } else {
        report = step() ? "stepped\n" : "at the end\n";
    }
    return ActionStatus::Done;
}

void ReplayRig::play() {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
        // Played to the end: from the start again.
        if (applied_ >= recording_.frames.size()) {
            // Frames hold changes, not whole states, so starting over needs a fresh, all-black
            // LitReplay.
            lit_ = LitReplay(recording_);
            applied_ = 0;
            log_.clear();
            applyNext();
        }
        playing_ = true;
    }
    wake_.notify_all();
    if (observer)
        observer();
}

void ReplayRig::pause() {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_ = false;
        observer = observer_;
    }
    wake_.notify_all();
    if (observer)
        observer();
}

bool ReplayRig::step() {
    std::function<void()> observer;
    bool stepped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stepping stops playback even at the end, so the observer is told whether or not a frame
        // was applied.
        playing_ = false;
        if (applied_ < recording_.frames.size()) {
            applyNext();
            stepped = true;
        }
        observer = observer_;
    }
    wake_.notify_all();
    if (observer)
        observer();
    return stepped;
}

void ReplayRig::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait(lock, [&] { return stopping_ || playing_; });
        if (stopping_)
            break;
        if (applied_ >= recording_.frames.size()) {
            // Without this the wait above would return at once and the loop would spin.
            playing_ = false;
            continue;
        }
        // Wait for the next frame's time, as far from this one as recorded.
        const double gapMs = recording_.frames[applied_].timeMs - frameTimeMs_;
        // Frames at 40 and 52.5 ms give a gap of 12.5 ms, so 12500 microseconds; a time that runs
        // backwards counts as no gap. The gap starts from now, so resuming after a pause waits for
        // the whole of it again.
        const auto due = Clock::now() + std::chrono::microseconds(
                                            static_cast<long long>(std::max(0.0, gapMs) * 1000));
        // A step during the wait changes applied_, which ends the wait without applying a further
        // frame here.
        const size_t was = applied_;
        wake_.wait_until(lock, due, [&] { return stopping_ || !playing_ || applied_ != was; });
        if (stopping_ || !playing_ || applied_ != was)
            continue;
        applyNext();
        if (applied_ >= recording_.frames.size())
            playing_ = false;
        std::function<void()> observer = observer_;
        lock.unlock();
        if (observer)
            observer();
        lock.lock();
    }
}

}  // namespace sdk::hostsim::web
