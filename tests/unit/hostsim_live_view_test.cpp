// The live view's terminal: sizes a terminal does not report, and a resize
// while it draws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "hostsim/host.h"
#include "hostsim/live_view.h"
#include "hostsim/terminal.h"
#include "platform/platform.h"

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

// The view's output so far, read through a handle of its own: rewinding the
// view's stream would move the position its thread writes at.
std::string contents(std::FILE* file, const std::filesystem::path& path) {
    std::fflush(file);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostsimLiveView, ResizeLaysTheScreenOutAgain) {
    Host host;  // stopped: a picture of no devices, one line
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("hexlume-live-view-" + std::to_string(platform::currentProcessId()));
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::atomic<int> rows{24};
    {
        LiveView view(host, out);
        std::string reason;
        ASSERT_TRUE(view.start({80, 24}, reason, [&] {
            return TerminalSize{80, rows.load()};
        })) << reason;
        EXPECT_NE(contents(out, path).find(";24r"), std::string::npos);
        rows = 3;  // below what the picture needs
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(contents(out, path).find(";3r"), std::string::npos);
        rows = 40;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (contents(out, path).find(";40r") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(contents(out, path).find(";40r"), std::string::npos);
        view.stop();
    }
    std::fclose(out);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace sdk::hostsim
