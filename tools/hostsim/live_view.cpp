#include "hostsim/live_view.h"

#include <chrono>
#include <vector>

#include "hostsim/host.h"
#include "hostsim/terminal_picture.h"

namespace sdk::hostsim {
namespace {

constexpr auto kFramePeriod = std::chrono::milliseconds(33);
constexpr auto kSizePoll = std::chrono::milliseconds(200);
// Lines left below the picture for the simulator's own output.
constexpr int kOutputLines = 4;

std::string moveTo(int row) {
    return "\x1b[" + std::to_string(row) + ";1H";
}

}  // namespace

LiveView::LiveView(const Host& host, std::FILE* out) : host_(host), out_(out) {}

LiveView::~LiveView() {
    stop();
}

bool LiveView::start(TerminalSize size, std::string& reason,
                     std::function<TerminalSize()> sizeNow) {
    if (thread_.joinable())
        return true;
    if (!layOut(size, &reason))
        return false;
    sizeNow_ = std::move(sizeNow);
    stopping_ = false;
    dirty_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

bool LiveView::layOut(TerminalSize size, std::string* reason) {
    const int lines = static_cast<int>(renderPicture(captureLighting(host_), size.columns).size());
    if (size.columns < 20 || size.rows < lines + 1 + kOutputLines) {
        if (reason) {
            *reason = "the terminal is too small (" + std::to_string(size.columns) + "x" +
                      std::to_string(size.rows) + ", needs " +
                      std::to_string(lines + 1 + kOutputLines) + " lines)";
        }
        return false;
    }
    size_ = size;
    viewLines_ = lines + 1;
    // Clear, hide the cursor, keep the picture's lines out of the scrolling
    // region and put the cursor below them.
    const std::string setup = "\x1b[2J\x1b[?25l\x1b[" + std::to_string(viewLines_ + 1) + ";" +
                              std::to_string(size.rows) + "r" + moveTo(viewLines_ + 1);
    std::fputs(setup.c_str(), out_);
    std::fflush(out_);
    return true;
}

void LiveView::changed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_ = true;
    }
    wake_.notify_one();
}

void LiveView::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    draw();
    // Whole screen scrolls again (this homes the cursor, hence the save and
    // restore), colors off, cursor back.
    std::fputs(
        "\x1b"
        "7\x1b[r\x1b"
        "8\x1b[0m\x1b[?25h",
        out_);
    std::fflush(out_);
}

void LiveView::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        if (sizeNow_) {
            wake_.wait_for(lock, kSizePoll, [this] { return dirty_ || stopping_; });
        } else {
            wake_.wait(lock, [this] { return dirty_ || stopping_; });
        }
        if (stopping_)
            return;
        if (sizeNow_) {
            const TerminalSize now = sizeNow_();
            // Too small a terminal keeps the last layout that fitted.
            if ((now.columns != size_.columns || now.rows != size_.rows) && layOut(now, nullptr))
                dirty_ = true;
        }
        if (!dirty_)
            continue;
        dirty_ = false;
        lock.unlock();
        draw();
        lock.lock();
        // Changes during the pause are drawn together in the next frame.
        wake_.wait_for(lock, kFramePeriod, [this] { return stopping_; });
    }
}

void LiveView::draw() {
    const std::vector<std::string> lines = renderPicture(captureLighting(host_), size_.columns);
    // Saved and restored cursor: the output below goes on where it was.
    std::string frame =
        "\x1b"
        "7";
    for (int i = 0; i < viewLines_ - 1 && i < static_cast<int>(lines.size()); ++i)
        frame += moveTo(i + 1) + lines[i];
    frame += moveTo(viewLines_) + "\x1b[0m\x1b[K" +
             "\x1b"
             "8";
    std::fwrite(frame.data(), 1, frame.size(), out_);
    std::fflush(out_);
}

}  // namespace sdk::hostsim
