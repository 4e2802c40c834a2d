// Loads the shared library at run time and does one thing inside one kind of
// its callbacks, the first time it is called:
//   callback_probe KIND ACTION LIBRARY
//   KIND    key (key-press callback), event (event subscription, a device
//           leaving), async (completion of HexlumeSetLedsColorsAsync),
//           flush (completion of HexlumeSetLedsColorsFlushBufferAsync)
//   ACTION  exports    every export, each answer checked
//           handshake  the handshake
//           exit       exit(0): the process must end at once with status 0
//           unload     FreeLibrary (Windows only: dlclose cannot return
//                      into the library's own unmapped code)
//   and for async and flush, whose completion then queues the next call of
//   its kind every time (an endless chain), main ends with
//           requeue-return  return 0 from main
//           requeue-exit    exit(0)
//           requeue-unload  unload the library (must return within 2 s; on
//                           POSIX no callback may come after it)
// Exit status: 0 every check held, 1 a check failed, 2 usage, 3 the process
// still ran 2 s after exit() or the end of main, 4 a step hung.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "hostsim/host.h"
#include "lifetime/every_export.h"
#include "lifetime/probe_os.h"
#include "lifetime/watchdog.h"
#include "support/pipe_test_env.h"

namespace sdk::test {
namespace {

// What the probe guards: exit(), the end of main and an unload take at most
// kEndMs. The other steps just have to make progress, also under Wine and
// the sanitizers: kStepMs each.
constexpr int kEndMs = 2000;
constexpr int kStepMs = 5000;

enum class Kind { Key, Event, Async, Flush };
enum class Action { Exports, Handshake, Exit, Unload, RequeueReturn, RequeueExit, RequeueUnload };

struct Named {
    const char* name;
    int value;
};
constexpr Named kKinds[] = {{"key", int(Kind::Key)},
                            {"event", int(Kind::Event)},
                            {"async", int(Kind::Async)},
                            {"flush", int(Kind::Flush)}};
constexpr Named kActions[] = {{"exports", int(Action::Exports)},
                              {"handshake", int(Action::Handshake)},
                              {"exit", int(Action::Exit)},
                              {"unload", int(Action::Unload)},
                              {"requeue-return", int(Action::RequeueReturn)},
                              {"requeue-exit", int(Action::RequeueExit)},
                              {"requeue-unload", int(Action::RequeueUnload)}};

template <std::size_t N>
int lookUp(const Named (&table)[N], const char* name) {
    for (const Named& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.value;
        }
    }
    return -1;
}

bool isRequeue(Action action) {
    return action == Action::RequeueReturn || action == Action::RequeueExit ||
           action == Action::RequeueUnload;
}

// Everything the callbacks reach. On the heap and never freed: library
// threads may still call in while exit() runs the static destructors.
struct Probe {
    Kind kind = Kind::Key;
    Action action = Action::Exports;
    std::string libraryPath;
    HexlumeApi api;
    SharedLibrary* library = nullptr;
    hostsim::Host* host = nullptr;
    HostAnswers answers;
    Checks checks;
    std::atomic<int> calls{0};
    std::atomic<int> innerCompletions{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> ending{false};  // main has begun to end the process
};
Probe& probe = *new Probe;

// Devices the host lists now, and their LEDs: what the library must report.
int32_t hostDeviceCount() {
    const hostsim::DeviceModel model = probe.host->model();
    int32_t count = 0;
    for (std::size_t i = 0; i < model.devices.size(); ++i) {
        count += probe.host->isPlugged(static_cast<int>(i)) ? 1 : 0;
    }
    return count;
}

int32_t hostPositionsCount() {
    const hostsim::DeviceModel model = probe.host->model();
    int32_t count = 0;
    for (std::size_t i = 0; i < model.devices.size(); ++i) {
        if (probe.host->isPlugged(static_cast<int>(i))) {
            count += static_cast<int32_t>(model.devices[i].leds.size());
        }
    }
    return count;
}

void onInnerKey(void*, int32_t, bool) {}
void onInnerEvent(void*, const HexlumeEvent*) {}
void onInnerDone(void*, bool, HexlumeError) {
    ++probe.innerCompletions;
}

void act() {
    switch (probe.action) {
        case Action::Exports: {
            HostAnswers expected = probe.answers;
            // An event callback runs after a device left.
            expected.deviceCount = hostDeviceCount();
            expected.positionsCount = hostPositionsCount();
            callEveryExport(probe.api, expected,
                            InnerCallbacks{onInnerKey, onInnerEvent, onInnerDone, nullptr},
                            probe.checks);
            break;
        }
        case Action::Handshake: {
            const HexlumeProtocolDetails details = probe.api.performProtocolHandshake();
            const HexlumeError error = probe.api.getLastError();
            probe.checks.expect(
                error == ErrSuccess &&
                    details.serverProtocolVersion == probe.answers.serverProtocolVersion,
                "handshake inside the callback: last error " + std::to_string(error) +
                    ", host protocol " + std::to_string(details.serverProtocolVersion));
            break;
        }
        case Action::Exit:
            Watchdog::expectExitWithin(kEndMs, "still running 2 s after exit(0) in the callback");
            std::exit(0);
        case Action::Unload:
            probe.library->unload();
            break;
        default:
            break;
    }
}

void onFirstCall() {
    if (probe.calls.fetch_add(1) != 0) {
        return;
    }
    probe.entered.store(true);
    act();
    probe.returned.store(true);
}

void onCompletion(void*, bool, HexlumeError);

bool queueOwnKind() {
    if (probe.kind == Kind::Async) {
        const HexlumeLedColor color{probe.answers.keyLedId, probe.calls.load() % 256, 0, 0};
        return probe.api.setLedsColorsAsync(1, &color, onCompletion, nullptr);
    }
    return probe.api.setLedsColorsFlushBufferAsync(onCompletion, nullptr);
}

void onKey(void*, int32_t, bool) {
    onFirstCall();
}

void onEvent(void*, const HexlumeEvent*) {
    onFirstCall();
}

void onCompletion(void*, bool, HexlumeError) {
    if (!isRequeue(probe.action)) {
        onFirstCall();
        return;
    }
    probe.calls.fetch_add(1);
    // Once main has begun to end, a refusal is the library's choice.
    const bool queued = queueOwnKind();
    probe.checks.expect(queued || probe.ending.load(), "the completion could not queue the next");
}

// The sockets' folder, for the ends that skip main's PipeTestEnv: exit() from
// a callback, and the failures that end the process at once.
char pipeFolder[512];
void removePipeFolder() {
    if (pipeFolder[0] != '\0') {
        std::error_code ignored;
        std::filesystem::remove_all(pipeFolder, ignored);
    }
}

[[noreturn]] void failNow(int code, const char* what) {
    removePipeFolder();
    hardExit(code, what);
}

// Waits for `done`; a step that does not finish is a hang, reported at once.
void await(const std::function<bool()>& done, int ms, const char* what) {
    Watchdog::expectWithin(ms + 1000, 4, what);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            failNow(4, what);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Ends main: status 1 at once when a check failed, else return 0 and let
// the process end (within 2 s).
int finish() {
    const std::vector<std::string> failures = probe.checks.failures();
    for (const std::string& failure : failures) {
        std::printf("FAILED: %s\n", failure.c_str());
    }
    if (!failures.empty()) {
        failNow(1, nullptr);
    }
    std::printf("checks passed\n");
    Watchdog::expectExitWithin(kEndMs, "still running 2 s after main returned");
    return 0;
}

// Registers or subscribes and waits until the host will send to us.
void listen() {
    const bool keys = probe.kind == Kind::Key;
    const bool ok = keys ? probe.api.registerKeypressCallback(onKey, nullptr)
                         : probe.api.subscribeForEvents(onEvent, nullptr);
    probe.checks.expect(ok, std::string(keys ? "register" : "subscribe") + " from main failed");
    await(
        [keys] {
            for (const hostsim::ClientStatus& client : probe.host->clients()) {
                if (client.callbackOpen && (keys ? client.keypressRegistered : client.subscribed)) {
                    return true;
                }
            }
            return false;
        },
        kStepMs, "the host never saw the callback channel");
}

void trigger() {
    switch (probe.kind) {
        case Kind::Key:
            probe.checks.expect(probe.host->sendKey("A", true) > 0, "the host sent no key press");
            break;
        case Kind::Event: {
            // The last device: the queries ask about the first.
            const int last = static_cast<int>(probe.host->model().devices.size()) - 1;
            probe.checks.expect(last > 0 && probe.host->unplug(last), "the host unplugged nothing");
            break;
        }
        case Kind::Async: {
            const HexlumeLedColor color{probe.answers.keyLedId, 255, 0, 0};
            probe.checks.expect(probe.api.setLedsColorsAsync(1, &color, onCompletion, nullptr),
                                "HexlumeSetLedsColorsAsync from main refused");
            break;
        }
        case Kind::Flush: {
            const HexlumeLedColor color{probe.answers.keyLedId, 0, 255, 0};
            probe.checks.expect(probe.api.setLedsColorsBufferByDeviceIndex(0, 1, &color) &&
                                    probe.api.setLedsColorsFlushBufferAsync(onCompletion, nullptr),
                                "the asynchronous flush from main refused");
            break;
        }
    }
}

// After the callback returned: main's own calls still get the host's answers.
void checkMainStillWorks() {
    const int32_t count = probe.api.getDeviceCount();
    const int32_t want = hostDeviceCount();
    probe.checks.expect(count == want,
                        "HexlumeGetDeviceCount from main afterwards: " + std::to_string(count) +
                            ", host has " + std::to_string(want));
    const int32_t led = probe.api.getLedIdForKeyName('A');
    probe.checks.expect(
        led == probe.answers.keyLedId,
        "HexlumeGetLedIdForKeyName('A') from main afterwards: " + std::to_string(led));
}

int endChain() {
    await([] { return probe.calls.load() >= 3; }, kStepMs, "the completion chain did not start");
    probe.ending.store(true);
    switch (probe.action) {
        case Action::RequeueReturn:
            return finish();
        case Action::RequeueExit:
            if (!probe.checks.failures().empty()) {
                return finish();
            }
            std::printf("exit(0) from main with the chain running\n");
            Watchdog::expectExitWithin(kEndMs, "still running 2 s after exit(0) in main");
            std::exit(0);
        default:
            break;
    }
    Watchdog::expectWithin(kEndMs, 4, "the unload did not return within 2 s");
    const auto start = std::chrono::steady_clock::now();
    probe.library->unload();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const int atUnload = probe.calls.load();
    Watchdog::expectWithin(kStepMs, 4, "hang after the unload");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int late = probe.calls.load() - atUnload;
    std::printf("unloaded in %lld ms; %d completions in the 300 ms after; library %s mapped\n",
                static_cast<long long>(took.count()), late,
                isLibraryMapped(probe.libraryPath.c_str()) ? "still" : "not");
    probe.checks.expect(took < std::chrono::milliseconds(kEndMs), "the unload took 2 s or more");
    if (unloadStopsLibrary()) {
        probe.checks.expect(late == 0, "completions called after the unload returned");
    }
    return finish();
}

int run(Kind kind, Action action, const char* path) {
    probe.kind = kind;
    probe.action = action;
    probe.libraryPath = path;
    Watchdog::start();
    Watchdog::expectWithin(3 * kStepMs, 4, "setting up took over 15 s");

    PipeTestEnv pipes;
    std::snprintf(pipeFolder, sizeof pipeFolder, "%s", pipes.folder().c_str());
    Watchdog::setCleanup(removePipeFolder);
    probe.host = new hostsim::Host;  // serves until the process ends, as a real host would
    if (!probe.host->start()) {
        std::printf("host: %s\n", probe.host->lastError().c_str());
        return 1;
    }
    probe.library = new SharedLibrary(path);
    std::string missing;
    if (!probe.library->loaded() || !resolveHexlumeApi(*probe.library, probe.api, missing)) {
        std::printf("cannot load %s: %s%s\n", path, probe.library->error().c_str(),
                    missing.c_str());
        return 1;
    }
    // After the load: runs before the library's static destructors.
    std::atexit(removePipeFolder);

    probe.answers = askHost(probe.api, probe.checks);
    const hostsim::DeviceModel model = probe.host->model();
    const hostsim::Led* key = model.devices.at(0).findKey("A");
    probe.checks.expect(key != nullptr && key->ledId == probe.answers.keyLedId &&
                            probe.answers.deviceCount == hostDeviceCount() &&
                            probe.answers.positionsCount == hostPositionsCount(),
                        "main's answers differ from the host's model");
    if (!probe.checks.failures().empty()) {
        return finish();
    }
    if (kind == Kind::Key || kind == Kind::Event) {
        listen();
    }
    trigger();
    if (isRequeue(action)) {
        return endChain();
    }
    await([] { return probe.entered.load(); }, kStepMs, "the callback was not called within 5 s");
    if (action == Action::Exit) {
        // The callback's exit(0) ends the process; the watchdog, a hang.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    await([] { return probe.returned.load(); }, kStepMs, "the callback did not return within 5 s");
    if (action == Action::Exports) {
        await([] { return probe.innerCompletions.load() >= 2; }, kStepMs,
              "the completions queued inside the callback did not come within 5 s");
    }
    if (action == Action::Unload) {
        std::printf("FreeLibrary inside the callback returned; library %s mapped\n",
                    isLibraryMapped(path) ? "still" : "not");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
        checkMainStillWorks();
    }
    return finish();
}

}  // namespace
}  // namespace sdk::test

int main(int argc, char** argv) {
    using namespace sdk::test;
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // hardExit must not lose a line
    const int kind = argc == 4 ? lookUp(kKinds, argv[1]) : -1;
    const int action = argc == 4 ? lookUp(kActions, argv[2]) : -1;
    const bool chained = kind == int(Kind::Async) || kind == int(Kind::Flush);
    if (kind < 0 || action < 0 || (isRequeue(Action(action)) && !chained)) {
        std::fprintf(stderr,
                     "usage: callback_probe key|event|async|flush "
                     "exports|handshake|exit|unload|requeue-return|requeue-exit|requeue-unload "
                     "LIBRARY\n(requeue-* only with async and flush)\n");
        return 2;
    }
    if (Action(action) == Action::Unload && unloadStopsLibrary()) {
        std::fprintf(stderr, "unloading the library inside its own callback is unsupported here\n");
        return 2;
    }
    std::printf("%s %s\n", argv[1], argv[2]);
    return run(Kind(kind), Action(action), argv[3]);
}
