// --record: writes every change of what the host lights, and every
// notification it sends, to a recording (format in recording.h).
#pragma once

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "hostsim/web/recording.h"

namespace sdk::hostsim::web {

class Recorder {
  public:
    explicit Recorder(const Host& host) : host_(host) {}
    // Truncates `path`. False, with `error`, when it cannot be written.
    bool open(const std::string& path, std::string& error);
    // With the host running: the start line and frame 0, all that is lit.
    void begin();
    // A state observer: the LEDs that changed since the last call.
    void changed();
    // A notification observer.
    void notified(const std::string& text, int clients);
    // False when a write failed on the way.
    bool close();

  private:
    double elapsedMs() const;
    void write(RecordedFrame& frame);

    const Host& host_;
    std::mutex mutex_;
    std::ofstream file_;
    bool begun_ = false;
    std::chrono::steady_clock::time_point start_;
    size_t nextFrame_ = 0;
    std::vector<LitDevice> last_;
};

}  // namespace sdk::hostsim::web
