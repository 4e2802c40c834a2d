// Device-info replies read in one pass over their text when they have the
// host's usual shape; any other text goes through the generic reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/inline_list.h"
#include "hexlume.h"
#include "json/json.h"

namespace sdk {

class ResultStore;

// A device's record as scanned, its texts viewing the reply text.
struct ScannedDeviceInfo {
    struct Channel {
        int32_t totalLedsCount = 0;
        std::size_t firstDevice = 0;  // in `devices`
        std::size_t devicesCount = 0;
    };

    bool hasResult = false;  // "result" present and not null
    int32_t type = 0;
    int32_t physicalLayout = 0;
    int32_t logicalLayout = 0;
    int32_t capsMask = 0;
    int32_t ledsCount = 0;
    std::string_view model;
    std::string_view deviceId;
    // Room for the usual controller without an allocation.
    InlineList<Channel, 8> channels;
    InlineList<HexlumeChannelDeviceInfo, 32> devices;
};

// Reads {"errorCode": n, "result": {"type": .., "model": "..", ...,
// "channels": [{"totalLedsCount": .., "devices": [{..}]}], "deviceId": ".."}}
// with the members in any order, each at most once, as the generic reading
// and decodeDeviceInfo would. False for any text outside that shape.
bool scanDeviceInfoReply(std::string_view text, ScannedDeviceInfo& out);

// The record of a scan, kept by `store` with its texts and arrays.
const HexlumeDeviceInfo* retainDeviceInfo(const ScannedDeviceInfo& scanned, ResultStore& store);

// A device-info reply, by the scan or else by the generic reader.
class DeviceInfoReply {
  public:
    explicit DeviceInfoReply(std::string_view text);

    // True when "result" reads as null: absent, null, or no JSON at all.
    bool resultIsNull() const;
    // The record, kept by `store` with its texts and arrays.
    const HexlumeDeviceInfo* retain(ResultStore& store) const;

  private:
    bool scanned_ = false;
    ScannedDeviceInfo info_;
    std::optional<Json> reply_;  // only when the scan did not apply
};

}  // namespace sdk
