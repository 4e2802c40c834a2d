/*
 * Runs one reply text through two decoders, a direct scan and the generic JSON parse, and
 * describes the first field in which their results part. The scan goes first, and a text it
 * declines is not compared at all: the answer is then "" just as for agreement, so a caller has to
 * read `scanned` to tell the two apart. Both results are brought into the same public record types
 * and compared field by field, with counts and pointers checked before the arrays behind them are
 * walked. Records kept in the local result store are used only until the function returns; the
 * answer is a string of its own.
 */
#include "support/decode_compare.h"

#include <cstring>

#include "api/device_decode.h"
#include "api/device_info_decode.h"
#include "api/envelope.h"
#include "api/positions_decode.h"
#include "api/result_store.h"

namespace sdk {
namespace {

// Takes doubles so that integer fields and coordinates share one message; a 32-bit integer
// converts exactly. `std::to_string` prints six decimals, so a count of 3 reads "3.000000" and two
// coordinates closer than that can print alike though they differ.
std::string differs(const std::string& what, double scanned, double generic) {
    return what + ": scanned " + std::to_string(scanned) + ", generic " + std::to_string(generic);
}

// Compares by index, so the same channels in another order count as a difference.
std::string channelsDifference(const HexlumeChannelsInfo& a, const HexlumeChannelsInfo& b) {
    if (a.channelsCount != b.channelsCount) {
        return differs("channelsCount", a.channelsCount, b.channelsCount);
    }
    if ((a.channels == nullptr) != (b.channels == nullptr)) {
        return "channels pointer set on one side only";
    }
    // The counts are equal by now, so a's count bounds both arrays; the device loop below relies
    // on its own count check in the same way.
    for (int32_t i = 0; i < a.channelsCount; ++i) {
        const HexlumeChannelInfo& x = a.channels[i];
        const HexlumeChannelInfo& y = b.channels[i];
        const std::string at = "channel " + std::to_string(i) + " ";
        if (x.totalLedsCount != y.totalLedsCount) {
            return differs(at + "totalLedsCount", x.totalLedsCount, y.totalLedsCount);
        }
        if (x.devicesCount != y.devicesCount) {
            return differs(at + "devicesCount", x.devicesCount, y.devicesCount);
        }
        if ((x.devices == nullptr) != (y.devices == nullptr)) {
            return at + "devices pointer set on one side only";
        }
        for (int32_t k = 0; k < x.devicesCount; ++k) {
            if (x.devices[k].type != y.devices[k].type) {
                return differs(at + "device type", x.devices[k].type, y.devices[k].type);
            }
            if (x.devices[k].deviceLedCount != y.devices[k].deviceLedCount) {
                return differs(at + "deviceLedCount", x.devices[k].deviceLedCount,
                               y.devices[k].deviceLedCount);
            }
        }
    }
    return {};
}

}  // namespace

std::string deviceInfoDifference(std::string_view text, bool* scanned) {
    ScannedDeviceInfo fast;
    const bool took = scanDeviceInfoReply(text, fast);
    // Set before any return, so the caller learns of a declined text too.
    if (scanned != nullptr) {
        *scanned = took;
    }
    if (!took) {
        return {};
    }
    const Json reply = Json::parse(text.data(), text.size());
    const Json& result = replyMember(reply, "result");
    // Equality here means disagreement: `hasResult` true with a null generic result, or false with
    // one that is present.
    if (fast.hasResult == result.isNull()) {
        return std::string("result: scanned ") + (fast.hasResult ? "present" : "null") +
               ", generic " + (result.isNull() ? "null" : "present");
    }
    // Both sides agree that there is no result, so there is nothing to decode.
    if (!fast.hasResult) {
        return {};
    }
    ResultStore store;
    // The scan's own form is first turned into a public record, to be compared like with like.
    const HexlumeDeviceInfo& a = *retainDeviceInfo(fast, store);
    HexlumeDeviceInfo b{};
    decodeDeviceInfo(result, b, store);
    if (a.type != b.type) {
        return differs("type", a.type, b.type);
    }
    if (a.physicalLayout != b.physicalLayout) {
        return differs("physicalLayout", a.physicalLayout, b.physicalLayout);
    }
    if (a.logicalLayout != b.logicalLayout) {
        return differs("logicalLayout", a.logicalLayout, b.logicalLayout);
    }
    if (a.capsMask != b.capsMask) {
        return differs("capsMask", a.capsMask, b.capsMask);
    }
    if (a.ledsCount != b.ledsCount) {
        return differs("ledsCount", a.ledsCount, b.ledsCount);
    }
    // A null model is reported even when both sides have it, which also keeps null away from
    // `strcmp`.
    if (a.model == nullptr || b.model == nullptr || std::strcmp(a.model, b.model) != 0) {
        return std::string("model: scanned \"") + (a.model ? a.model : "(null)") +
               "\", generic \"" + (b.model ? b.model : "(null)") + "\"";
    }
    // Compares the whole field, bytes after the terminator included, so a difference can be
    // reported where both printed ids look the same.
    if (std::memcmp(a.deviceId, b.deviceId, sizeof a.deviceId) != 0) {
        return std::string("deviceId: scanned \"") + a.deviceId + "\", generic \"" + b.deviceId +
               "\"";
    }
    return channelsDifference(a.channels, b.channels);
}

std::string positionsDifference(std::string_view text, bool* scanned) {
    ScannedPositions fast;
    const bool took = scanPositionsReply(text, fast);
    if (scanned != nullptr) {
        *scanned = took;
    }
    if (!took) {
        return {};
    }
    const Json reply = Json::parse(text.data(), text.size());
    ResultStore store;
    const HexlumeLedPositions generic = decodeLedPositions(replyMember(reply, "result"), store);
    // The error code sits beside the result in the reply, so it is read from there and not from
    // the decoded positions.
    if (fast.errorCode != replyMember(reply, "errorCode").asInt()) {
        return differs("errorCode", fast.errorCode, replyMember(reply, "errorCode").asInt());
    }
    if ((fast.positions == nullptr) != (generic.positions == nullptr)) {
        return std::string("positions pointer: scanned ") + (fast.positions ? "set" : "null") +
               ", generic " + (generic.positions ? "set" : "null");
    }
    if (fast.count != generic.positionsCount) {
        return differs("positionsCount", fast.count, generic.positionsCount);
    }
    // Coordinates must match exactly, without tolerance: both decoders have to turn the same
    // digits into the same number.
    for (int32_t i = 0; i < fast.count; ++i) {
        const HexlumeLedPosition& a = fast.positions[i];
        const HexlumeLedPosition& b = generic.positions[i];
        const std::string at = "position " + std::to_string(i) + " ";
        if (a.ledId != b.ledId) {
            return differs(at + "ledId", a.ledId, b.ledId);
        }
        if (a.top != b.top) {
            return differs(at + "top", a.top, b.top);
        }
        if (a.left != b.left) {
            return differs(at + "left", a.left, b.left);
        }
        if (a.height != b.height) {
            return differs(at + "height", a.height, b.height);
        }
        if (a.width != b.width) {
            return differs(at + "width", a.width, b.width);
        }
    }
    return {};
}

}  // namespace sdk
