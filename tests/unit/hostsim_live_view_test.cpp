// The live view's terminal: sizes a terminal does not report, and a resize
// while it draws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "hostsim/host.h"
#include "hostsim/live_view.h"
#include "hostsim/terminal.h"

namespace sdk::hostsim {
namespace {

TEST(HostsimTerminalSize, UnknownSidesComeFromTheEnvironmentOrDefaults) {
    const struct {
        TerminalSize reported;
        const char* columns;
        const char* lines;
        int expectedColumns, expectedRows;
    } cases[] = {
        {{0, 0}, nullptr, nullptr, 80, 24},  // as under `script`
        {{0, 0}, "132", "50", 132, 50},     {{0, 0}, "", "x", 80, 24},
        {{0, 0}, "-5", "12abc", 80, 24},    {{120, 0}, "90", "40", 120, 40},  // a known side wins
        {{100, 30}, "132", "50", 100, 30},
    };
    for (const auto& c : cases) {
        const TerminalSize size = usableTerminalSize(c.reported, c.columns, c.lines);
        EXPECT_EQ(size.columns, c.expectedColumns) << c.reported.columns << "x" << c.reported.rows;
        EXPECT_EQ(size.rows, c.expectedRows) << c.reported.columns << "x" << c.reported.rows;
    }
}

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fseek(file, 0, SEEK_END);
    return text;
}

// A new size lays the screen out again: the scrolling region then ends at
// the new bottom line. Too small a size keeps the last layout.
TEST(HostsimLiveView, ResizeLaysTheScreenOutAgain) {
    Host host;  // stopped: a picture of no devices, one line
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::atomic<int> rows{24};
    {
        LiveView view(host, out);
        std::string reason;
        ASSERT_TRUE(view.start({80, 24}, reason, [&] {
            return TerminalSize{80, rows.load()};
        })) << reason;
        EXPECT_NE(contents(out).find(";24r"), std::string::npos);
        rows = 3;  // below what the picture needs
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(contents(out).find(";3r"), std::string::npos);
        rows = 40;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (contents(out).find(";40r") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(contents(out).find(";40r"), std::string::npos);
        view.stop();
    }
    std::fclose(out);
}

}  // namespace
}  // namespace sdk::hostsim
