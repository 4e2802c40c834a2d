// A rainbow wave across the keyboard that keeps going when the host goes
// away and comes back (try the simulator's `restart 1000`).
//
// Shows both error styles: value() throws hexlume::Exception for the set-up
// that the program cannot do without, the frames test their Result. The
// Client reconnects by itself; onConnectionChange only reports it.
//
//   example-cpp-rainbow [SECONDS]    runs 10 s by default; Ctrl-C ends it earlier
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "../example_args.h"
#include "hexlume.hpp"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onSignal(int) {
    stopRequested = 1;
}

// Hue 0..1 round the color wheel, full saturation and brightness.
hexlume::Color hueColor(double hue) {
    double h = (hue - static_cast<double>(static_cast<long>(hue))) * 6.0;
    if (h < 0) {
        h += 6.0;
    }
    if (h >= 6.0) {
        h = 0.0;
    }
    const int sector = static_cast<int>(h);
    const auto rise = static_cast<std::uint8_t>((h - sector) * 255.0);
    const auto fall = static_cast<std::uint8_t>(255 - rise);
    const hexlume::Color sixths[6] = {{255, rise, 0}, {fall, 255, 0}, {0, 255, rise},
                                      {0, fall, 255}, {rise, 0, 255}, {255, 0, fall}};
    return sixths[sector];
}

// The device with the LED of the letter A, else device 0.
int findKeyboard(const hexlume::Client& client) {
    const int ledOfA = client.ledForKey('A').valueOr(0);
    const std::vector<hexlume::Device> devices = client.devices().value();
    for (const hexlume::Device& device : devices) {
        const auto positions = client.positions(device.index);
        if (positions &&
            std::any_of(positions.value().begin(), positions.value().end(),
                        [&](const hexlume::LedPosition& p) { return p.ledId == ledOfA; })) {
            return device.index;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = secondsArgument(argc, argv, 10.0);
    if (seconds < 0) {
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        hexlume::Client client = hexlume::Client::connect().value();
        hexlume::Subscription watch = client.onConnectionChange([](hexlume::ConnectionState state) {
            if (state == hexlume::ConnectionState::Lost) {
                std::puts("host lost, reconnecting");
            } else if (state != hexlume::ConnectionState::Connected) {
                std::puts("reconnected");
            }
            std::fflush(stdout);
        });

        const int device = findKeyboard(client);
        const std::vector<hexlume::LedPosition> leds = client.positions(device).value();
        if (leds.empty()) {
            std::fprintf(stderr, "device %d has no LED positions\n", device);
            return 1;
        }
        const auto [leftmost, rightmost] =
            std::minmax_element(leds.begin(), leds.end(),
                                [](const hexlume::LedPosition& a, const hexlume::LedPosition& b) {
                                    return a.left < b.left;
                                });
        const double leftEdge = leftmost->left;
        const double width = rightmost->left > leftEdge ? rightmost->left - leftEdge : 1.0;
        std::printf("rainbow on device %d: %d LEDs for %g s\n", device,
                    static_cast<int>(leds.size()), seconds);
        std::fflush(stdout);

        hexlume::Frame frame = client.frame(device);
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (stopRequested || t >= seconds) {
                break;
            }
            for (const hexlume::LedPosition& led : leds) {
                frame.set(led.ledId, hueColor((led.left - leftEdge) / width - t));
            }
            // While the host is away each frame waits at most Options::maxWait.
            const hexlume::Result<void> sent = frame.flush();
            if (!sent && sent.error() != hexlume::Error::HostUnreachable) {
                std::fprintf(stderr, "the host refused a frame: %s\n",
                             hexlume::errorName(sent.error()).c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    } catch (const hexlume::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
