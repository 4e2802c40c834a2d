/* The public records as a Visual C++ compiler lays them out, also in a
 * project built with another packing (/Zp1): compiled with clang in MSVC mode
 * with and without -fpack-struct=1; the sizes and offsets are the MinGW
 * ones. */
#include <stddef.h>

#include "hexlume.h"

_Static_assert(sizeof(HexlumeProtocolDetails) == 32, "protocol details");
_Static_assert(offsetof(HexlumeProtocolDetails, sdkProtocolVersion) == 16, "version");
_Static_assert(sizeof(HexlumeChannelInfo) == 16, "channel");
_Static_assert(offsetof(HexlumeChannelInfo, devices) == 8, "channel devices");
_Static_assert(sizeof(HexlumeDeviceInfo) == 176, "device info");
_Static_assert(offsetof(HexlumeDeviceInfo, model) == 8, "model");
_Static_assert(offsetof(HexlumeDeviceInfo, channels) == 32, "channels");
_Static_assert(offsetof(HexlumeDeviceInfo, deviceId) == 48, "device id");
_Static_assert(sizeof(HexlumeLedPosition) == 40, "position");
_Static_assert(offsetof(HexlumeLedPosition, top) == 8, "top");
_Static_assert(sizeof(HexlumeLedPositions) == 16, "positions");
_Static_assert(sizeof(HexlumeLedColor) == 16, "color");
_Static_assert(sizeof(HexlumeKeyEvent) == 136, "key event");
_Static_assert(offsetof(HexlumeKeyEvent, vendorKey) == 128, "vendor key");
_Static_assert(sizeof(HexlumeEvent) == 16, "event");
_Static_assert(offsetof(HexlumeEvent, payload) == 8, "payload");
