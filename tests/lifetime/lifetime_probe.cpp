// Loads the shared library at run time, starts every library thread against
// the host simulator, then either unloads the library while they run
// ("unload": must return within 2 s), just leaves main ("exit"), or leaves
// main while an application thread goes on calling exports through the
// library's end and after it ("exit-calling": each call answers right or
// fails with ErrHostUnreachable, nothing crashes), or leaves main while an
// application thread waits for an answer the host never sends
// ("exit-waiting", POSIX: the end must wake that call at once, not after the
// exchange time-out).
//   lifetime_probe unload|exit|exit-calling|exit-waiting LIBRARY
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "hexlume.h"
#include "hostsim/host.h"
#include "lifetime/probe_os.h"
#include "lifetime/shared_library.h"
#include "support/pipe_test_env.h"

namespace {

struct Api {
    HexlumeProtocolDetails (*handshake)();
    HexlumeError (*lastError)();
    bool (*setAsync)(int32_t, const HexlumeLedColor*, HexlumeAsyncCallback, void*);
    bool (*flushAsync)(HexlumeAsyncCallback, void*);
    bool (*registerKeys)(HexlumeKeyPressCallback, void*);
    bool (*subscribe)(HexlumeEventCallback, void*);
    int32_t (*deviceCount)();
    const HexlumeDeviceInfo* (*deviceInfo)(int32_t);
};

// For the thread that outlives main: the exports it calls, and what it expects.
Api callerApi{};
int32_t expectedDevices = 0;

// Calls for ever; ends only with the process.
void callThroughTheEnd() {
    for (;;) {
        const int32_t count = callerApi.deviceCount();
        const HexlumeError error = callerApi.lastError();
        if (count == -1 ? error != ErrHostUnreachable : count != expectedDevices) {
            sdk::test::hardExit(1, "a call during the end gave a wrong answer");
        }
        const HexlumeDeviceInfo* info = callerApi.deviceInfo(0);
        if (info == nullptr ? callerApi.lastError() != ErrHostUnreachable
                            : info->model == nullptr) {
            sdk::test::hardExit(1, "a device query during the end gave a wrong answer");
        }
    }
}

template <typename F>
bool resolve(SharedLibrary& library, const char* name, F& function) {
    function = reinterpret_cast<F>(library.symbol(name));
    if (function == nullptr) {
        std::fprintf(stderr, "missing export %s\n", name);
    }
    return function != nullptr;
}

std::atomic<int> callbacks{0};

// exit-waiting: the call that waits, and when main was left.
std::atomic<bool> waitingCallReturned{false};
std::atomic<int32_t> waitingCallCount{0};
std::chrono::steady_clock::time_point leftMain;

// Registered before the library is loaded, so it runs after the library's
// end: by then the waiting call has returned, failed, and soon.
void checkTheWaitingCall() {
    const auto limit = leftMain + std::chrono::seconds(2);
    while (!waitingCallReturned.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!waitingCallReturned.load()) {
        sdk::test::hardExit(1, "a call waiting on a silent host outlived the end by 2 s");
    }
    if (waitingCallCount.load() != -1) {
        sdk::test::hardExit(1, "a call the host never answered did not fail");
    }
}

void onKey(void*, int32_t, bool) {
    ++callbacks;
}
void onEvent(void*, const HexlumeEvent*) {
    ++callbacks;
}
void onDone(void*, bool, HexlumeError) {
    ++callbacks;
}

}  // namespace

int main(int argc, char** argv) {
    const bool knownMode =
        argc == 3 &&
        (std::strcmp(argv[1], "unload") == 0 || std::strcmp(argv[1], "exit") == 0 ||
         std::strcmp(argv[1], "exit-calling") == 0 || std::strcmp(argv[1], "exit-waiting") == 0);
    if (!knownMode) {
        std::fprintf(stderr,
                     "usage: lifetime_probe unload|exit|exit-calling|exit-waiting LIBRARY\n");
        return 2;
    }
    const bool unload = std::strcmp(argv[1], "unload") == 0;
    const bool waiting = std::strcmp(argv[1], "exit-waiting") == 0;
    if (waiting) {
        std::atexit(checkTheWaitingCall);
    }
    sdk::test::PipeTestEnv pipes;
    // The waiting call's host must outlive main: closing its pipes would end
    // the call without the library's end.
    sdk::hostsim::Host& host = *new sdk::hostsim::Host;
    const std::unique_ptr<sdk::hostsim::Host> ownHost(waiting ? nullptr : &host);
    if (!host.start()) {
        std::fprintf(stderr, "host: %s\n", host.lastError().c_str());
        return 1;
    }

    SharedLibrary library(argv[2]);
    Api api{};
    if (!library.loaded() || !resolve(library, "HexlumePerformProtocolHandshake", api.handshake) ||
        !resolve(library, "HexlumeGetLastError", api.lastError) ||
        !resolve(library, "HexlumeSetLedsColorsAsync", api.setAsync) ||
        !resolve(library, "HexlumeSetLedsColorsFlushBufferAsync", api.flushAsync) ||
        !resolve(library, "HexlumeRegisterKeypressCallback", api.registerKeys) ||
        !resolve(library, "HexlumeSubscribeForEvents", api.subscribe) ||
        !resolve(library, "HexlumeGetDeviceCount", api.deviceCount) ||
        !resolve(library, "HexlumeGetDeviceInfo", api.deviceInfo)) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[2], library.error().c_str());
        return 1;
    }
    api.handshake();
    if (api.lastError() != ErrSuccess || !api.registerKeys(onKey, nullptr) ||
        !api.subscribe(onEvent, nullptr)) {
        std::fprintf(stderr, "library did not connect: %d\n", api.lastError());
        return 1;
    }
    // Both workers and both notification threads are busy from here on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const HexlumeLedColor color{1 + i % 100, i % 256, 0, 0};
        api.setAsync(1, &color, onDone, nullptr);
        api.flushAsync(onDone, nullptr);
        if (i % 10 == 0) {
            host.sendKey("A", i % 20 == 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (std::strcmp(argv[1], "exit-calling") == 0) {
        callerApi = api;
        expectedDevices = api.deviceCount();
        if (expectedDevices <= 0) {
            std::fprintf(stderr, "no devices: %d\n", api.lastError());
            return 1;
        }
        std::thread(callThroughTheEnd).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waiting) {
        host.faults().add(sdk::hostsim::FaultRule{sdk::hostsim::FaultKind::Drop, 0, 0,
                                                  "HexlumeGetDeviceCount", sdk::hostsim::kForever});
        std::thread([deviceCount = api.deviceCount] {
            waitingCallCount.store(deviceCount());
            waitingCallReturned.store(true);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (waitingCallReturned.load()) {
            std::fprintf(stderr, "the call did not wait for the silent host\n");
            return 1;
        }
        leftMain = std::chrono::steady_clock::now();
    }
    if (!unload) {
        std::printf("leaving main with the library running\n");
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    library.unload();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("unloaded in %lld ms\n", static_cast<long long>(took.count()));
    // Where an unload ends the library, nothing may be called after it returns,
    // key presses included.
    const int seen = callbacks.load();
    for (int i = 0; i < 10; ++i) {
        host.sendKey("A", i % 2 == 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int late = callbacks.load() - seen;
    host.stop();
    if (sdk::test::unloadStopsLibrary() && late != 0) {
        std::printf("%d callbacks after the unload returned\n", late);
        return 1;
    }
    return took < std::chrono::seconds(2) ? 0 : 1;
}
