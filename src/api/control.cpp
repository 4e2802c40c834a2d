// Control of the lighting and the priority of this client's layer. The
// library remembers neither: only the host knows.
#include "api/envelope.h"
#include "api/export_frame.h"

namespace sdk {
namespace {

// Both control exports send these same params; each has already refused a mode other than
// AccessModeControl, so the constant equals what the caller passed.
Json accessModeParams() {
    Json params;
    params["accessMode"] = Json(static_cast<int32_t>(AccessModeControl));
    return params;
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API bool HexlumeRequestControl(HexlumeAccessMode accessMode) {
    return guardedExport(false, [accessMode]() {
        // The checks short-circuit, so a mode other than AccessModeControl ends the call before
        // the connection is checked; HexlumeReleaseControl tests these two the other way round.
        if (!checkHandshake() || !checkArgument(accessMode == AccessModeControl) ||
            !checkConnection()) {
            return false;
        }
        // A refusal shows only in the result.
        return call(buildRequest(method::kRequestControl, accessModeParams()), ReplyError::Success)
            .resultAsBool();
    });
}

extern "C" HEXLUME_API bool HexlumeReleaseControl(HexlumeAccessMode accessMode) {
    return guardedExport(false, [accessMode]() {
        // The version check stands last, so it runs only once the handshake, the connection and
        // the mode have passed.
        if (!checkHandshake() || !checkConnection() ||
            !checkArgument(accessMode == AccessModeControl) || !checkVersion(2)) {
            return false;
        }
        return call(buildRequest(method::kReleaseControl, accessModeParams()), ReplyError::FromHost)
            .resultAsBool();
    });
}

extern "C" HEXLUME_API bool HexlumeSetLayerPriority(int32_t layerPriority) {
    return guardedExport(false, [layerPriority]() {
        // The cast lets one comparison cover both ends of 0..255: -1 becomes 4294967295 and is
        // refused, as is 256.
        if (!checkHandshake() || !checkConnection() || !checkVersion(4) ||
            !checkArgument(static_cast<uint32_t>(layerPriority) <= 255)) {
            return false;
        }
        Json params;
        params["layerPriority"] = Json(layerPriority);
        return call(buildRequest(method::kSetLayerPriority, std::move(params)),
                    ReplyError::FromHost)
            .resultAsBool();
    });
}
