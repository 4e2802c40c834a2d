// The host's lighting drawn live at the top of the terminal: redrawn on a
// thread of its own after each change, at most 30 times a second, while the
// lines below keep scrolling with the simulator's other output.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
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
    // `sizeNow`, when given, is asked a few times a second: on a new size the
    // layout is made afresh (SIGWINCH would need a handler per system; this
    // works on both, and on Windows consoles, which send no signal).
    bool start(TerminalSize size, std::string& reason, std::function<TerminalSize()> sizeNow = {});
    // The host's state observer: asks for a redraw.
    void changed();
    // Draws the last frame and gives the terminal back as it was.
    void stop();

  private:
    void run();
    void draw();
    // Clears the screen and keeps the picture's lines out of the scrolling
    // region; false, with `reason`, when the picture does not fit.
    bool layOut(TerminalSize size, std::string* reason);

    const Host& host_;
    std::FILE* out_;
    TerminalSize size_;
    std::function<TerminalSize()> sizeNow_;
    int viewLines_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sdk::hostsim
