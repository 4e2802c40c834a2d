// The public records keep the C layout of x86-64 that applications compile
// against: sizes and field offsets.
#include <gtest/gtest.h>

#include <cstddef>

#include "hexlume.h"

namespace {

// One row of the table: the number the compiler gives beside the number written by hand, with a
// label that is printed when they differ.
struct Layout {
    const char* field;
    std::size_t actual;
    std::size_t expected;
};

// The stringized type, the dot and the member join into one label, so FIELD(HexlumeLedPosition,
// top, 8) becomes the row "HexlumeLedPosition.top", its offsetof, 8.
#define FIELD(type, member, offset) \
    { #type "." #member, offsetof(type, member), offset }
#define SIZE(type, size) \
    { #type, sizeof(type), size }

// An already built application reads each field at the offset it was compiled with, so a changed
// row means a broken binary interface, not a number to update. A first member is at offset 0 by
// the language, and only HexlumeProtocolDetails lists it. Sizes include tail padding:
// HexlumeDeviceConnectionEvent ends right after isConnected at 128 and stays at 129, which
// requires an alignment of 1, while HexlumeKeyEvent has pressed at 132 and a size of 136.
TEST(RecordLayout, SizesAndOffsetsFollowTheCRules) {
    const Layout layouts[] = {
        SIZE(bool, 1),
        SIZE(HexlumeError, 4),
        SIZE(HexlumeAccessMode, 4),
        SIZE(HexlumeEventId, 4),
        SIZE(HexlumeProtocolDetails, 32),
        FIELD(HexlumeProtocolDetails, sdkVersion, 0),
        FIELD(HexlumeProtocolDetails, serverVersion, 8),
        FIELD(HexlumeProtocolDetails, sdkProtocolVersion, 16),
        FIELD(HexlumeProtocolDetails, serverProtocolVersion, 20),
        FIELD(HexlumeProtocolDetails, breakingChanges, 24),
        SIZE(HexlumeChannelDeviceInfo, 8),
        FIELD(HexlumeChannelDeviceInfo, deviceLedCount, 4),
        SIZE(HexlumeChannelInfo, 16),
        FIELD(HexlumeChannelInfo, devicesCount, 4),
        FIELD(HexlumeChannelInfo, devices, 8),
        SIZE(HexlumeChannelsInfo, 16),
        FIELD(HexlumeChannelsInfo, channels, 8),
        SIZE(HexlumeDeviceInfo, 176),
        FIELD(HexlumeDeviceInfo, model, 8),
        FIELD(HexlumeDeviceInfo, physicalLayout, 16),
        FIELD(HexlumeDeviceInfo, logicalLayout, 20),
        FIELD(HexlumeDeviceInfo, capsMask, 24),
        FIELD(HexlumeDeviceInfo, ledsCount, 28),
        FIELD(HexlumeDeviceInfo, channels, 32),
        FIELD(HexlumeDeviceInfo, deviceId, 48),
        SIZE(HexlumeLedPosition, 40),
        FIELD(HexlumeLedPosition, top, 8),
        FIELD(HexlumeLedPosition, left, 16),
        FIELD(HexlumeLedPosition, height, 24),
        FIELD(HexlumeLedPosition, width, 32),
        SIZE(HexlumeLedPositions, 16),
        FIELD(HexlumeLedPositions, positions, 8),
        SIZE(HexlumeLedColor, 16),
        FIELD(HexlumeLedColor, r, 4),
        FIELD(HexlumeLedColor, g, 8),
        FIELD(HexlumeLedColor, b, 12),
        SIZE(HexlumeDeviceConnectionEvent, 129),
        FIELD(HexlumeDeviceConnectionEvent, isConnected, 128),
        SIZE(HexlumeKeyEvent, 136),
        FIELD(HexlumeKeyEvent, vendorKey, 128),
        FIELD(HexlumeKeyEvent, pressed, 132),
        SIZE(HexlumeEvent, 16),
        FIELD(HexlumeEvent, payload, 8),
    };
    // EXPECT instead of ASSERT lets one run report every row that differs.
    for (const Layout& layout : layouts) {
        EXPECT_EQ(layout.actual, layout.expected) << layout.field;
    }
}

}  // namespace
