// --hold and watch: waiting while the host may go away under us.
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "interrupt.h"

namespace sdk::cli {
namespace {

// The library tells of a lost connection only through a failed call, so a
// cheap one goes out this often.
constexpr std::chrono::milliseconds kCheckPeriod{250};

bool hostAnswers() {
    return HexlumeGetDeviceCount() >= 0 || HexlumeGetLastError() != ErrHostUnreachable;
}

}  // namespace

int reportLostHost(const Context& context, const std::string& what) {
    return reportError(context, what, ErrHostUnreachable,
                       "the connection to the lighting host was lost");
}

bool stayConnected(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto nextCheck = Clock::now() + kCheckPeriod;
    while (!interrupted() && (seconds == 0 || Clock::now() < end)) {
        if (Clock::now() >= nextCheck) {
            if (!hostAnswers())
                return false;
            nextCheck = Clock::now() + kCheckPeriod;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int holdConnection(const Context& context, double seconds) {
    if (seconds < 0)
        return ExitSuccess;
    if (!context.json) {
        char span[48] = "";
        if (seconds > 0)
            std::snprintf(span, sizeof span, " for %g s", seconds);
        std::fprintf(stderr, "hexlume: holding the connection%s; Ctrl-C to stop\n", span);
    }
    if (stayConnected(seconds))
        return ExitSuccess;
    return reportLostHost(context, "hold");
}

}  // namespace sdk::cli
