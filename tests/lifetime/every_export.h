// Calling all 22 exports with valid arguments and comparing the answers with
// what the host told the application before.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lifetime/hexlume_api.h"

namespace sdk::test {

// Failed checks, from any thread.
class Checks {
  public:
    void expect(bool ok, const std::string& what);
    std::vector<std::string> failures() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> failures_;
};

// The library's answers on the main thread, before any callback ran. The
// queries use the first device (the keyboard of the built-in profile) and
// its key A.
struct HostAnswers {
    int32_t serverProtocolVersion = 0;
    int32_t deviceCount = -1;
    int32_t positionsCount = -1;
    int32_t keyLedId = 0;
    int32_t firstDeviceType = 0;
    std::string firstDeviceId;
    int32_t firstDeviceLedsCount = 0;
    int32_t firstDevicePositionsCount = -1;
    bool boolPropertyAnswered = false;
    bool boolProperty = false;
    bool int32PropertyAnswered = false;
    int32_t int32Property = 0;
};

HostAnswers askHost(const HexlumeApi& api, Checks& checks);

// What the register, subscribe and asynchronous calls inside get.
struct InnerCallbacks {
    HexlumeKeyPressCallback key = nullptr;
    HexlumeEventCallback event = nullptr;
    HexlumeAsyncCallback done = nullptr;  // called twice: one color write, one flush
    void* context = nullptr;
};

// Every export once, the handshake first; register, subscribe and
// unsubscribe must return true, and so must the asynchronous ones.
void callEveryExport(const HexlumeApi& api, const HostAnswers& expected,
                     const InnerCallbacks& inner, Checks& checks);

}  // namespace sdk::test
