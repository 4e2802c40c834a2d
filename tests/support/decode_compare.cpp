#include "support/decode_compare.h"

#include "api/device_decode.h"
#include "api/envelope.h"
#include "api/positions_decode.h"
#include "api/result_store.h"

namespace sdk {
namespace {

std::string differs(const std::string& what, double scanned, double generic) {
    return what + ": scanned " + std::to_string(scanned) + ", generic " + std::to_string(generic);
}

}  // namespace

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
    if (fast.errorCode != replyErrorCode(reply)) {
        return differs("errorCode", fast.errorCode, replyErrorCode(reply));
    }
    if ((fast.positions == nullptr) != (generic.positions == nullptr)) {
        return std::string("positions pointer: scanned ") + (fast.positions ? "set" : "null") +
               ", generic " + (generic.positions ? "set" : "null");
    }
    if (fast.count != generic.positionsCount) {
        return differs("positionsCount", fast.count, generic.positionsCount);
    }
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
