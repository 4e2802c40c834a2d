// The known-shape decoders beside the generic path, record field by record
// field, without a test framework so that the fuzzer can use it too.
#pragma once

#include <string>
#include <string_view>

namespace sdk {

// "" when both paths give the same positions and "errorCode" for the text
// (or the scan declines it); else the first difference. `scanned` tells
// whether the scan took the text.
std::string positionsDifference(std::string_view text, bool* scanned = nullptr);

// The same for the device-info reply: whether "result" reads as null, and
// every field of the record, its texts, channels and attached devices.
std::string deviceInfoDifference(std::string_view text, bool* scanned = nullptr);

}  // namespace sdk
