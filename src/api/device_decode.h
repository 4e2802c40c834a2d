// Copies the host's device and position answers into the public records.
#pragma once

#include <string_view>

#include "hexlume.h"
#include "json/json.h"

namespace sdk {

class ResultStore;

// Fills `info` (zero-filled) from a device "result"; the texts and arrays it
// points to go to `store`.
void decodeDeviceInfo(const Json& result, HexlumeDeviceInfo& info, ResultStore& store);
HexlumeChannelsInfo decodeChannels(const Json& channels, ResultStore& store);
HexlumeLedPosition decodeLedPosition(const Json& element);
// Positions with ids 1..1707, in reply order.
HexlumeLedPositions decodeLedPositions(const Json& result, ResultStore& store);

// Copies up to 127 bytes (and never past a NUL) and a NUL into a 128-byte
// field.
void copyDeviceId(std::string_view text, char (&id)[128]);

}  // namespace sdk
