// Positions replies read in one pass over their text when they have the
// host's usual shape; any other text goes through the generic reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "hexlume.h"
#include "json/json.h"

namespace sdk {

class ResultStore;

// The positions of a reply, not yet retained.
struct ScannedPositions {
    int32_t errorCode = 0;
    // Null when "result" was absent, null or [].
    std::unique_ptr<HexlumeLedPosition[]> positions;
    int32_t count = 0;
};

// Reads {"errorCode": n, "result": [{"ledId": .., "top": .., ...}, ...]}
// with the members in any order, each at most once, as the generic reading
// and decodeLedPositions would. False for any text outside that shape.
bool scanPositionsReply(std::string_view text, ScannedPositions& out);

// A positions reply, by the scan or else by the generic reader.
class PositionsReply {
  public:
    explicit PositionsReply(std::string_view text);

    // The integer reading of "errorCode" (0 when absent).
    int32_t errorCode() const { return scanned_ ? positions_.errorCode : errorCode_; }
    // The positions of "result", handed to `store`.
    HexlumeLedPositions retain(ResultStore& store);

  private:
    bool scanned_ = false;
    ScannedPositions positions_;
    Json reply_;
    int32_t errorCode_ = 0;
};

}  // namespace sdk
