/*
 * Turns successive snapshots of the lit devices into recording lines. After open(), begin() writes
 * the whole state as frame 0 and keeps it in last_; changed() then writes just the differences
 * from last_, and notified() adds notifications. Both do nothing before begin(). One mutex
 * serialises these and close(), so frame numbers rise and times never fall in file order.
 */
#include "hostsim/web/recorder.h"

namespace sdk::hostsim::web {

bool Recorder::open(const std::string& path, std::string& error) {
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

double Recorder::elapsedMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
}

// Needs mutex_ held, since it takes the next frame number. Flushing after each frame hands it to
// the system at once, so it is not lost if the process ends early.
void Recorder::write(RecordedFrame& frame) {
    frame.number = nextFrame_++;
    file_ << recordingFrameLines(frame);
    file_.flush();
}

void Recorder::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.is_open() || begun_)
        return;
    start_ = std::chrono::steady_clock::now();
    last_ = captureLighting(host_);
    file_ << recordingStartLine(host_.model());
    RecordedFrame frame;
    for (size_t d = 0; d < last_.size(); ++d) {
        for (size_t i = 0; i < last_[d].device.leds.size(); ++i) {
            frame.leds.push_back({static_cast<int>(d), last_[d].device.leds[i].ledId,
                                  last_[d].colors[i], last_[d].owners[i]});
        }
        if (!last_[d].plugged)
            frame.plugs.emplace_back(static_cast<int>(d), false);
    }
    write(frame);
    begun_ = true;
}

void Recorder::changed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!begun_)
        return;
    std::vector<LitDevice> now = captureLighting(host_);
    // Stopped (between a restart's stop and start): nothing to compare.
    if (now.size() != last_.size())
        return;
    RecordedFrame frame;
    frame.timeMs = elapsedMs();
    for (size_t d = 0; d < now.size(); ++d) {
        for (size_t i = 0; i < now[d].device.leds.size() && i < last_[d].colors.size(); ++i) {
            // A change of owner alone counts: an LED that stays red but passes from client 1 to
            // client 2 gets a line.
            if (now[d].colors[i] != last_[d].colors[i] || now[d].owners[i] != last_[d].owners[i]) {
                frame.leds.push_back({static_cast<int>(d), now[d].device.leds[i].ledId,
                                      now[d].colors[i], now[d].owners[i]});
            }
        }
        if (now[d].plugged != last_[d].plugged)
            frame.plugs.emplace_back(static_cast<int>(d), now[d].plugged);
    }
    if (!frame.leds.empty() || !frame.plugs.empty()) {
        write(frame);
        last_ = std::move(now);
    }
}

void Recorder::notified(const std::string& text, int clients) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!begun_)
        return;
    RecordedFrame frame;
    frame.timeMs = elapsedMs();
    frame.notifications.push_back({text, clients});
    write(frame);
}

bool Recorder::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.is_open())
        return true;
    file_.flush();
    // A stream's error state sticks, so one test after the flush also catches a write that failed
    // frames earlier.
    const bool good = static_cast<bool>(file_);
    file_.close();
    return good;
}

}  // namespace sdk::hostsim::web
