// Reactive typing: a letter key lights up while it is held down, through a
// key handler that stays in place as long as its Subscription lives.
//
// Key codes are read as USB keyboard usage ids (A = 4 ... Z = 29), as the
// host simulator reports them; adapt letterOfKey() to your host.
//
//   example-cpp-reactive [SECONDS]   runs 30 s by default; Ctrl-C ends it earlier
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../example_args.h"
#include "hexlume.hpp"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onSignal(int) {
    stopRequested = 1;
}

int letterOfKey(int vendorKey) {
    return vendorKey >= 4 && vendorKey <= 29 ? vendorKey - 4 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = secondsArgument(argc, argv, 30.0);
    if (seconds < 0) {
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    hexlume::Result<hexlume::Client> connected = hexlume::Client::connect();
    if (!connected) {
        std::fprintf(stderr, "no lighting host answered (%s)\n",
                     hexlume::errorName(connected.error()).c_str());
        return 1;
    }
    const hexlume::Client client = std::move(connected).value();
    std::array<int, 26> ledOfLetter{};
    for (int i = 0; i < 26; ++i) {
        ledOfLetter[i] = client.ledForKey(static_cast<char>('A' + i)).valueOr(0);
    }

    // Runs on the library's notification thread, one key at a time.
    int presses = 0;  // touched by that thread only
    hexlume::Subscription keys = client.onKey([&](hexlume::KeyEvent key) {
        const int letter = letterOfKey(key.vendorKey);
        if (letter < 0 || ledOfLetter[letter] == 0) {
            return;
        }
        const std::array<hexlume::Color, 4> palette{
            {{255, 64, 0}, {0, 200, 255}, {160, 0, 255}, {0, 255, 96}}};
        const hexlume::Color color = key.pressed ? palette[presses++ % 4] : hexlume::Color{};
        (void)client.setColors({{ledOfLetter[letter], color}});
        std::printf("%c %s\n", 'A' + letter, key.pressed ? "down" : "up");
        std::fflush(stdout);
    });
    if (!keys.status()) {
        std::fprintf(stderr, "the host refused key presses (%s)\n",
                     hexlume::errorName(keys.status().error()).c_str());
        return 1;
    }
    std::printf("ready: type letters for %g s\n", seconds);
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopRequested && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
