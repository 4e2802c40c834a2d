// The host's lighting drawn live at the top of the terminal: redrawn on a
// thread of its own after each change, at most 30 times a second, while the
// lines below keep scrolling with the simulator's other output.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "hostsim/terminal.h"

namespace sdk::hostsim {

class Host;

class LiveView {
  public:
    LiveView(const Host& host, std::FILE* out);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Takes the top of a terminal of `size` (with the host running). False,
    // with `reason`, when the picture does not fit; nothing is drawn then.
    bool start(TerminalSize size, std::string& reason);
    // The host's state observer: asks for a redraw.
    void changed();
    // Draws the last frame and gives the terminal back as it was.
    void stop();

  private:
    void run();
    void draw();

    const Host& host_;
    std::FILE* out_;
    TerminalSize size_;
    int viewLines_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sdk::hostsim
