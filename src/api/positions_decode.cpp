#include "api/positions_decode.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "api/device_decode.h"
#include "api/envelope.h"
#include "api/led_colors.h"
#include "api/result_store.h"
#include "json/json_scan.h"

namespace sdk {
namespace {

// Objects in the rest of the text: every element the scan accepts is one,
// so this bounds the elements without a second pass over the numbers. In
// blocks of a fixed length, which compilers turn into vector compares.
std::size_t objectsAhead(std::string_view rest) {
    constexpr std::size_t kBlock = 64;  // its count fits a byte
    std::size_t count = 0;
    const char* p = rest.data();
    const char* end = p + rest.size();
    for (; static_cast<std::size_t>(end - p) >= kBlock; p += kBlock) {
        unsigned char inBlock = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            inBlock += p[i] == '{' ? 1 : 0;
        }
        count += inBlock;
    }
    for (; p != end; ++p) {
        count += *p == '{' ? 1 : 0;
    }
    return count;
}

HexlumeLedPosition positionOf(const int32_t (&values)[5]) {
    return HexlumeLedPosition{values[0], double(values[1]), double(values[2]), double(values[3]),
                              double(values[4])};
}

// The members in any order, each at most once.
bool scanAnyPosition(JsonScanner& scan, HexlumeLedPosition& position) {
    constexpr std::string_view kNames[] = {"ledId", "top", "left", "height", "width"};
    int32_t values[5] = {0, 0, 0, 0, 0};
    unsigned seen = 0;
    const bool read = scan.object([&](std::string_view name) {
        const auto slot = static_cast<unsigned>(
            std::find(std::begin(kNames), std::end(kNames), name) - std::begin(kNames));
        if (slot == std::size(kNames) || (seen & (1u << slot)) != 0) {
            return false;
        }
        seen |= 1u << slot;
        return scan.integer(values[slot]);
    });
    if (!read) {
        return false;
    }
    position = positionOf(values);
    return true;
}

// The host writes the members in one order: compared whole, without
// looking for where each name ends, and away from the end of the text
// without a check of the end at every step.
template <typename Scan>
bool scanPlainPosition(Scan& scan, HexlumeLedPosition& position) {
    int32_t values[5];
    if (scan.takeLiteral("{\"ledId\":") && scan.integer(values[0]) &&
        scan.takeLiteral(",\"top\":") && scan.integer(values[1]) &&
        scan.takeLiteral(",\"left\":") && scan.integer(values[2]) &&
        scan.takeLiteral(",\"height\":") && scan.integer(values[3]) &&
        scan.takeLiteral(",\"width\":") && scan.integer(values[4]) && scan.take('}')) {
        position = positionOf(values);
        return true;
    }
    return false;
}

// The scanner's steps without their checks of the end, for a record with
// kPlainPositionReach bytes of room.
class ScanInRoom {
  public:
    explicit ScanInRoom(JsonScanner& scan) : scan_(scan) {}
    template <std::size_t N>
    bool takeLiteral(const char (&word)[N]) {
        return scan_.takeLiteralInRoom(word);
    }
    bool integer(int32_t& out) { return scan_.integerInRoom(out); }
    bool take(char c) { return scan_.take(c); }

  private:
    JsonScanner& scan_;
};

// The names, their colons and commas, the closing brace and five numbers.
constexpr std::size_t kPlainPositionReach =
    sizeof("{\"ledId\":,\"top\":,\"left\":,\"height\":,\"width\":}") - 1 +
    5 * JsonScanner::kNumberReach;

bool scanPosition(JsonScanner& scan, HexlumeLedPosition& position) {
    const char* start = scan.mark();
    if (scan.hasRoom(kPlainPositionReach)) {
        // A copy the compiler can keep in registers.
        JsonScanner record = scan;
        ScanInRoom inRoom(record);
        if (scanPlainPosition(inRoom, position)) {
            scan = record;
            return true;
        }
    } else if (scanPlainPosition(scan, position)) {
        return true;
    }
    scan.reset(start);
    return scanAnyPosition(scan, position);
}

bool scanPositions(JsonScanner& scan, ScannedPositions& out) {
    // null and [] both read as null: no positions at all.
    if (scan.takeWord("null")) {
        return true;
    }
    if (!scan.take('[')) {
        return false;
    }
    if (scan.take(']')) {
        return true;
    }
    // The shortest element the scan accepts, {"top":0}, and its comma.
    constexpr std::size_t kShortestElement = 10;
    const std::string_view rest = scan.rest();
    const std::size_t room = std::min(objectsAhead(rest), rest.size() / kShortestElement + 1);
    std::unique_ptr<HexlumeLedPosition[]> positions(new HexlumeLedPosition[room]);
    std::size_t elements = 0;
    std::size_t kept = 0;
    do {
        if (elements == room) {
            return false;
        }
        ++elements;
        HexlumeLedPosition& position = positions[kept];
        if (!scanPosition(scan, position)) {
            return false;
        }
        if (position.ledId >= 1 && static_cast<uint32_t>(position.ledId) <= kMaxLedId) {
            ++kept;
        }
    } while (scan.take(','));
    if (!scan.take(']')) {
        return false;
    }
    if (kept != room) {
        std::unique_ptr<HexlumeLedPosition[]> exact(new HexlumeLedPosition[kept]);
        std::copy(positions.get(), positions.get() + kept, exact.get());
        positions = std::move(exact);
    }
    out.positions = std::move(positions);
    out.count = static_cast<int32_t>(kept);
    return true;
}

}  // namespace

bool scanPositionsReply(std::string_view text, ScannedPositions& out) {
    JsonScanner scan(text);
    bool sawError = false;
    bool sawResult = false;
    // What follows the reply's closing brace is never read.
    return scan.object([&](std::string_view name) {
        if (name == "errorCode" && !std::exchange(sawError, true)) {
            return scan.integer(out.errorCode);
        }
        if (name == "result" && !std::exchange(sawResult, true)) {
            return scanPositions(scan, out);
        }
        return false;
    });
}

PositionsReply::PositionsReply(std::string_view text) {
    scanned_ = scanPositionsReply(text, positions_);
    if (!scanned_) {
        reply_ = Json::parse(text.data(), text.size());
        errorCode_ = replyMember(reply_, "errorCode").asInt();
    }
}

HexlumeLedPositions PositionsReply::retain(ResultStore& store) {
    if (!scanned_) {
        return decodeLedPositions(replyMember(reply_, "result"), store);
    }
    HexlumeLedPositions positions{0, nullptr};
    if (positions_.positions) {
        positions.positionsCount = positions_.count;
        positions.positions = store.retainLedPositionArray(std::move(positions_.positions));
    }
    return positions;
}

}  // namespace sdk
