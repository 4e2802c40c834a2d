// The values of the C++ API (include/hexlume.hpp): colors, devices, events,
// the handshake's details and the client's options. Plain copies, owned by
// whoever holds them; nothing here points into the library.
#ifndef HEXLUME_TYPES_HPP
#define HEXLUME_TYPES_HPP

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hexlume.h"

namespace hexlume {

/** 0 to 255 per component. */
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Color& a, const Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    }
    friend bool operator!=(const Color& a, const Color& b) { return !(a == b); }
};

/** The color of one LED; ledId is the host's LED identifier (1 to 1707). */
struct LedColor {
    std::int32_t ledId = 0;
    Color color;

    friend bool operator==(const LedColor& a, const LedColor& b) {
        return a.ledId == b.ledId && a.color == b.color;
    }
    friend bool operator!=(const LedColor& a, const LedColor& b) { return !(a == b); }
};

/** Where one LED lies, in the host's units (millimetres on the simulator). */
struct LedPosition {
    std::int32_t ledId = 0;
    double top = 0;
    double left = 0;
    double height = 0;
    double width = 0;
};

/** A device attached to one channel of an LED controller. */
struct ChannelDevice {
    std::int32_t type = 0;
    std::int32_t ledCount = 0;
};

struct Channel {
    std::int32_t totalLedCount = 0;
    std::vector<ChannelDevice> devices;
};

/** A device as the host described it when devices() ran. */
struct Device {
    std::int32_t index = 0;  // the position in the host's list at that time
    std::int32_t type = 0;
    std::string model;
    std::string id;
    std::int32_t physicalLayout = 0;
    std::int32_t logicalLayout = 0;
    std::int32_t capabilities = 0;  // the host's capability mask
    std::int32_t ledCount = 0;
    std::vector<Channel> channels;
};

/** The handshake's outcome. */
struct ProtocolDetails {
    std::string sdkVersion;     // HEXLUME_VERSION
    std::string serverVersion;  // "" when the host sent none
    std::int32_t sdkProtocolVersion = 0;
    std::int32_t serverProtocolVersion = 0;
    bool breakingChanges = false;
};

/** A key went down (pressed) or up. deviceId is "" on hosts below protocol 11. */
struct KeyEvent {
    std::string deviceId;
    std::int32_t vendorKey = 0;
    bool pressed = false;
};

/** A device was plugged (connected) or unplugged. */
struct DeviceConnectionEvent {
    std::string deviceId;
    bool connected = false;
};

/** What the host notified; `key` is filled for KeyPress, `device` otherwise. */
struct Event {
    enum class Kind : std::int32_t {
        DeviceConnectionChanged = EventDeviceConnectionChanged,
        KeyPress = EventKeyPress,
    };
    Kind kind = Kind::KeyPress;
    KeyEvent key;
    DeviceConnectionEvent device;
};

enum class AccessMode : std::int32_t { Control = AccessModeControl };

/** Told to onConnectionChange handlers; see Client::onConnectionChange. */
enum class ConnectionState {
    Connected,       // Client::connect made a handshake
    Lost,            // a call found the host unreachable
    Reconnected,     // a handshake after Lost worked and the setup is back
    ProtocolTooOld,  // reconnected, but the host is too old for part of the setup
};

/** How a Client reconnects; every wait is bounded by maxWait per call. */
struct Options {
    // A call that finds the host unreachable handshakes again, restores the
    // setup and is sent once more. Off: the error is returned as it is.
    bool reconnect = true;
    // Pause after the first failed handshake; doubled after each further
    // failure, up to maxRetryDelay.
    std::chrono::milliseconds firstRetryDelay{20};
    std::chrono::milliseconds maxRetryDelay{250};
    // The longest one call spends reconnecting before it gives up with
    // Error::HostUnreachable (a handshake under way may add its own waits).
    std::chrono::milliseconds maxWait{1500};
};

}  // namespace hexlume

#endif  // HEXLUME_TYPES_HPP
