/*
 * Builds the JSON text of key and device connection events; both carry the device id, and the
 * number in "eventId" tells a client which of the remaining members to expect.
 */
#include "hostsim/notification_text.h"

#include "json/json.h"

namespace sdk::hostsim {

std::string keyNotification(const std::string& deviceId, int vendorKey, bool pressed) {
    sdk::Json event;
    event["eventId"] = sdk::Json(kEventKey);
    event["deviceId"] = sdk::Json(deviceId);
    event["vendorKey"] = sdk::Json(vendorKey);
    event["pressed"] = sdk::Json(pressed);
    return event.toString();
}

std::string deviceNotification(const std::string& deviceId, bool isConnected) {
    sdk::Json event;
    event["eventId"] = sdk::Json(kEventDeviceConnection);
    event["deviceId"] = sdk::Json(deviceId);
    event["isConnected"] = sdk::Json(isConnected);
    return event.toString();
}

}  // namespace sdk::hostsim
