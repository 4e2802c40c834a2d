/*
 * Fills a table of function pointers from a loaded library. A small functor takes an export's name
 * and the member to fill, and gathers the names it could not find, so a single run reports every
 * gap instead of stopping at the first.
 */
#include "lifetime/hexlume_api.h"

namespace sdk::test {
namespace {

// Holds only references, so the library and the caller's string must outlive it.
class Resolver {
  public:
    Resolver(const SharedLibrary& library, std::string& missing)
        : library_(library), missing_(missing) {}

    // F is deduced from the member passed in, so the cast always yields that member's signature.
    // Nothing checks that the name belongs to the member: each pair below has to be matched by
    // hand.
    template <typename F>
    void operator()(const char* name, F& function) {
        function = reinterpret_cast<F>(library_.symbol(name));
        if (function == nullptr) {
            // Names are joined by single spaces with none in front: missing A, then B, gives "A
            // B".
            missing_ += missing_.empty() ? name : std::string(" ") + name;
        }
    }

  private:
    const SharedLibrary& library_;
    std::string& missing_;
};

}  // namespace

// Members are overwritten even when the result is false, the missing ones with null, so test the
// result before calling through the table.
bool resolveHexlumeApi(const SharedLibrary& library, HexlumeApi& api, std::string& missing) {
    // The result is read from this string, so text left from an earlier call would turn a full
    // lookup into a failure.
    missing.clear();
    Resolver resolve(library, missing);
    resolve("HexlumePerformProtocolHandshake", api.performProtocolHandshake);
    resolve("HexlumeGetLastError", api.getLastError);
    resolve("HexlumeGetDeviceCount", api.getDeviceCount);
    resolve("HexlumeGetDeviceInfo", api.getDeviceInfo);
    resolve("HexlumeGetLedPositions", api.getLedPositions);
    resolve("HexlumeGetLedPositionsByDeviceIndex", api.getLedPositionsByDeviceIndex);
    resolve("HexlumeGetLedIdForKeyName", api.getLedIdForKeyName);
    resolve("HexlumeGetBoolPropertyValue", api.getBoolPropertyValue);
    resolve("HexlumeGetInt32PropertyValue", api.getInt32PropertyValue);
    resolve("HexlumeSetLedsColors", api.setLedsColors);
    resolve("HexlumeSetLedsColorsAsync", api.setLedsColorsAsync);
    resolve("HexlumeGetLedsColors", api.getLedsColors);
    resolve("HexlumeGetLedsColorsByDeviceIndex", api.getLedsColorsByDeviceIndex);
    resolve("HexlumeSetLedsColorsBufferByDeviceIndex", api.setLedsColorsBufferByDeviceIndex);
    resolve("HexlumeSetLedsColorsFlushBuffer", api.setLedsColorsFlushBuffer);
    resolve("HexlumeSetLedsColorsFlushBufferAsync", api.setLedsColorsFlushBufferAsync);
    resolve("HexlumeRequestControl", api.requestControl);
    resolve("HexlumeReleaseControl", api.releaseControl);
    resolve("HexlumeSetLayerPriority", api.setLayerPriority);
    resolve("HexlumeRegisterKeypressCallback", api.registerKeypressCallback);
    resolve("HexlumeSubscribeForEvents", api.subscribeForEvents);
    resolve("HexlumeUnsubscribeFromEvents", api.unsubscribeFromEvents);
    return missing.empty();
}

}  // namespace sdk::test
