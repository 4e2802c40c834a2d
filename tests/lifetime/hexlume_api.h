// The 22 exports, looked up in a library loaded at run time.
#pragma once

#include <string>

#include "hexlume.h"
#include "lifetime/shared_library.h"

namespace sdk::test {

// Each type is taken from the declaration in hexlume.h, so a changed signature there carries over
// to the table and to its callers at compile time. The operand of decltype is never evaluated, so
// naming an export here does not make the program link against the library. The pointers lead into
// the loaded library and dangle once it is really unmapped.
struct HexlumeApi {
    decltype(&HexlumePerformProtocolHandshake) performProtocolHandshake = nullptr;
    decltype(&HexlumeGetLastError) getLastError = nullptr;
    // Failure is -1, which keeps it apart from a host with 0 devices; getLastError then gives the
    // reason.
    decltype(&HexlumeGetDeviceCount) getDeviceCount = nullptr;
    decltype(&HexlumeGetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&HexlumeGetLedPositions) getLedPositions = nullptr;
    decltype(&HexlumeGetLedPositionsByDeviceIndex) getLedPositionsByDeviceIndex = nullptr;
    decltype(&HexlumeGetLedIdForKeyName) getLedIdForKeyName = nullptr;
    decltype(&HexlumeGetBoolPropertyValue) getBoolPropertyValue = nullptr;
    decltype(&HexlumeGetInt32PropertyValue) getInt32PropertyValue = nullptr;
    decltype(&HexlumeSetLedsColors) setLedsColors = nullptr;
    // The callback reports the outcome later, so its context must stay alive until then.
    decltype(&HexlumeSetLedsColorsAsync) setLedsColorsAsync = nullptr;
    decltype(&HexlumeGetLedsColors) getLedsColors = nullptr;
    decltype(&HexlumeGetLedsColorsByDeviceIndex) getLedsColorsByDeviceIndex = nullptr;
    decltype(&HexlumeSetLedsColorsBufferByDeviceIndex) setLedsColorsBufferByDeviceIndex = nullptr;
    decltype(&HexlumeSetLedsColorsFlushBuffer) setLedsColorsFlushBuffer = nullptr;
    decltype(&HexlumeSetLedsColorsFlushBufferAsync) setLedsColorsFlushBufferAsync = nullptr;
    decltype(&HexlumeRequestControl) requestControl = nullptr;
    decltype(&HexlumeReleaseControl) releaseControl = nullptr;
    decltype(&HexlumeSetLayerPriority) setLayerPriority = nullptr;
    decltype(&HexlumeRegisterKeypressCallback) registerKeypressCallback = nullptr;
    decltype(&HexlumeSubscribeForEvents) subscribeForEvents = nullptr;
    decltype(&HexlumeUnsubscribeFromEvents) unsubscribeFromEvents = nullptr;
};

// Fills every member; false with the names that are missing.
bool resolveHexlumeApi(const SharedLibrary& library, HexlumeApi& api, std::string& missing);

}  // namespace sdk::test
