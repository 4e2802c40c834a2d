// The built-in profile: what a host shows when no profile file is given.
#include <cmath>

#include "hostsim/device_model.h"

namespace sdk::hostsim {
namespace {

// One key unit and the cap inside it, in millimetres.
constexpr double kUnit = 19.05;
// The 1.05 mm left over from the unit is split evenly, which gives each cap a margin of 0.525 mm
// on every side.
constexpr double kCap = 18.0;
constexpr double kPi = 3.14159265358979323846;

// Sums of key units leave float noise (0.5250000000000004) that a dumped
// profile would show; a micrometre is finer than any layout needs.
double micrometres(double mm) {
    // Scales to whole micrometres, rounds, and scales back: 0.5250000000000004 becomes 525 and
    // then 0.525.
    return std::round(mm * 1000) / 1000;
}

// Position and size are in key units and become millimetres in keyboard(). There is no y here,
// since it belongs to the row.
struct KeySpec {
    const char* name;
    int usage;  // reported as the vendor key
    double x;   // in key units
    double width;
    double height;
};

// Full-size ANSI layout, rows top to bottom; x in units, one row per unit
// below a half-unit gap after the function row.
struct Row {
    // Top edge of the row in key units. The first two rows are 1.5 apart, the others 1.
    double y;
    std::vector<KeySpec> keys;
};

// The order of the entries decides the LED ids, because keyboard() counts them up from 1. A key
// inserted in the middle renumbers all keys after it, so "A", the 60th entry, would no longer be
// LED 60. Keys of height 2 reach into the next row: NumPlus covers 2.5 to 4.5, which is why the
// row at 3.5 has nothing at x 21.5.
std::vector<Row> keyboardRows() {
    return {
        {0,
         {{"Esc", 0x29, 0, 1, 1},
          {"F1", 0x3A, 2, 1, 1},
          {"F2", 0x3B, 3, 1, 1},
          {"F3", 0x3C, 4, 1, 1},
          {"F4", 0x3D, 5, 1, 1},
          {"F5", 0x3E, 6.5, 1, 1},
          {"F6", 0x3F, 7.5, 1, 1},
          {"F7", 0x40, 8.5, 1, 1},
          {"F8", 0x41, 9.5, 1, 1},
          {"F9", 0x42, 11, 1, 1},
          {"F10", 0x43, 12, 1, 1},
          {"F11", 0x44, 13, 1, 1},
          {"F12", 0x45, 14, 1, 1},
          {"PrintScreen", 0x46, 15.25, 1, 1},
          {"ScrollLock", 0x47, 16.25, 1, 1},
          {"Pause", 0x48, 17.25, 1, 1}}},
        {1.5, {{"`", 0x35, 0, 1, 1},           {"1", 0x1E, 1, 1, 1},
               {"2", 0x1F, 2, 1, 1},           {"3", 0x20, 3, 1, 1},
               {"4", 0x21, 4, 1, 1},           {"5", 0x22, 5, 1, 1},
               {"6", 0x23, 6, 1, 1},           {"7", 0x24, 7, 1, 1},
               {"8", 0x25, 8, 1, 1},           {"9", 0x26, 9, 1, 1},
               {"0", 0x27, 10, 1, 1},          {"-", 0x2D, 11, 1, 1},
               {"=", 0x2E, 12, 1, 1},          {"Backspace", 0x2A, 13, 2, 1},
               {"Insert", 0x49, 15.25, 1, 1},  {"Home", 0x4A, 16.25, 1, 1},
               {"PageUp", 0x4B, 17.25, 1, 1},  {"NumLock", 0x53, 18.5, 1, 1},
               {"NumSlash", 0x54, 19.5, 1, 1}, {"NumStar", 0x55, 20.5, 1, 1},
               {"NumMinus", 0x56, 21.5, 1, 1}}},
        {2.5, {{"Tab", 0x2B, 0, 1.5, 1},        {"Q", 0x14, 1.5, 1, 1},
               {"W", 0x1A, 2.5, 1, 1},          {"E", 0x08, 3.5, 1, 1},
               {"R", 0x15, 4.5, 1, 1},          {"T", 0x17, 5.5, 1, 1},
               {"Y", 0x1C, 6.5, 1, 1},          {"U", 0x18, 7.5, 1, 1},
               {"I", 0x0C, 8.5, 1, 1},          {"O", 0x12, 9.5, 1, 1},
               {"P", 0x13, 10.5, 1, 1},         {"[", 0x2F, 11.5, 1, 1},
               {"]", 0x30, 12.5, 1, 1},         {"Backslash", 0x31, 13.5, 1.5, 1},
               {"Delete", 0x4C, 15.25, 1, 1},   {"End", 0x4D, 16.25, 1, 1},
               {"PageDown", 0x4E, 17.25, 1, 1}, {"Num7", 0x5F, 18.5, 1, 1},
               {"Num8", 0x60, 19.5, 1, 1},      {"Num9", 0x61, 20.5, 1, 1},
               {"NumPlus", 0x57, 21.5, 1, 2}}},
        {3.5,
         {{"CapsLock", 0x39, 0, 1.75, 1},
          {"A", 0x04, 1.75, 1, 1},
          {"S", 0x16, 2.75, 1, 1},
          {"D", 0x07, 3.75, 1, 1},
          {"F", 0x09, 4.75, 1, 1},
          {"G", 0x0A, 5.75, 1, 1},
          {"H", 0x0B, 6.75, 1, 1},
          {"J", 0x0D, 7.75, 1, 1},
          {"K", 0x0E, 8.75, 1, 1},
          {"L", 0x0F, 9.75, 1, 1},
          {";", 0x33, 10.75, 1, 1},
          {"'", 0x34, 11.75, 1, 1},
          {"Enter", 0x28, 12.75, 2.25, 1},
          {"Num4", 0x5C, 18.5, 1, 1},
          {"Num5", 0x5D, 19.5, 1, 1},
          {"Num6", 0x5E, 20.5, 1, 1}}},
        {4.5,
         {{"LeftShift", 0xE1, 0, 2.25, 1},
          {"Z", 0x1D, 2.25, 1, 1},
          {"X", 0x1B, 3.25, 1, 1},
          {"C", 0x06, 4.25, 1, 1},
          {"V", 0x19, 5.25, 1, 1},
          {"B", 0x05, 6.25, 1, 1},
          {"N", 0x11, 7.25, 1, 1},
          {"M", 0x10, 8.25, 1, 1},
          {",", 0x36, 9.25, 1, 1},
          {".", 0x37, 10.25, 1, 1},
          {"/", 0x38, 11.25, 1, 1},
          {"RightShift", 0xE5, 12.25, 2.75, 1},
          {"Up", 0x52, 16.25, 1, 1},
          {"Num1", 0x59, 18.5, 1, 1},
          {"Num2", 0x5A, 19.5, 1, 1},
          {"Num3", 0x5B, 20.5, 1, 1},
          {"NumEnter", 0x58, 21.5, 1, 2}}},
        {5.5,
         {{"LeftCtrl", 0xE0, 0, 1.25, 1},
          {"LeftMeta", 0xE3, 1.25, 1.25, 1},
          {"LeftAlt", 0xE2, 2.5, 1.25, 1},
          {"Space", 0x2C, 3.75, 6.25, 1},
          {"RightAlt", 0xE6, 10, 1.25, 1},
          {"RightMeta", 0xE7, 11.25, 1.25, 1},
          {"Menu", 0x65, 12.5, 1.25, 1},
          {"RightCtrl", 0xE4, 13.75, 1.25, 1},
          {"Left", 0x50, 15.25, 1, 1},
          {"Down", 0x51, 16.25, 1, 1},
          {"Right", 0x4F, 17.25, 1, 1},
          {"Num0", 0x62, 18.5, 2, 1},
          {"NumDecimal", 0x63, 20.5, 1, 1}}},
    };
}

// Builds one LED per key from the layout table, 104 in all, with ids 1 to 104. The ids stay below
// those of the mouse, which start at 201, so no two devices of the profile share one.
Device keyboard() {
    Device device;
    device.type = DeviceTypeKeyboard;
    device.model = "Lumen K104 Full-Size";
    device.deviceId = "HS-KBD-0001";
    device.physicalLayout = 1;  // ANSI
    device.logicalLayout = 2;   // US English
    device.capsMask = 0x3;      // lighting, property lookup
    int ledId = 1;
    const double inset = (kUnit - kCap) / 2;
    for (const Row& row : keyboardRows()) {
        for (const KeySpec& key : row.keys) {
            Led led;
            led.ledId = ledId++;
            // Moving the corner in by the margin and taking two margins off the size leaves 1.05
            // mm between neighbours. Tab, 1.5 units wide, spans 0.525 to 28.05, and Q at unit 1.5
            // starts at 29.1.
            led.left = micrometres(key.x * kUnit + inset);
            led.top = micrometres(row.y * kUnit + inset);
            led.width = micrometres(key.width * kUnit - 2 * inset);
            // A key two units high gets 38.1 - 1.05 = 37.05 mm, so it also covers the gap between
            // its two rows.
            led.height = micrometres(key.height * kUnit - 2 * inset);
            // The name and the code are two ways to reach the same key: the host is asked for the
            // name first and for the number only if that fails.
            led.keyName = key.name;
            led.vendorKey = key.usage;
            device.leds.push_back(led);
        }
    }
    device.boolProperties = {{0x1001, true}, {0x1002, false}};
    device.int32Properties = {{0x2001, 80}, {0x2002, 1000}};
    return device;
}

// Both layout fields keep their defaults, as they describe a keyboard.
Device mouse() {
    Device device;
    device.type = DeviceTypeMouse;
    device.model = "Lumen M4";
    device.deviceId = "HS-MSE-0001";
    device.capsMask = 0x3;
    // These are positional initialisers, so they depend on the order in which Led declares its
    // fields; a field added in the middle there would shift the values here.
    device.leds = {
        {201, 14, 27, 8, 10, "", 0},   // scroll wheel
        {202, 82, 23, 16, 18, "", 0},  // logo
        {203, 40, 0, 40, 4, "", 0},    // left side
        {204, 40, 60, 40, 4, "", 0},   // right side
    };
    device.boolProperties = {{0x1001, false}};
    device.int32Properties = {{0x2001, 60}, {0x2003, 16000}};
    return device;
}

// Fan LEDs sit on a ring of 100 mm, strip LEDs in a row 16.6 mm apart; each
// attached device gets a band of its own, channel by channel.
Device ledController() {
    Device device;
    device.type = DeviceTypeLedController;
    device.model = "Lumen Hub 2";
    device.deviceId = "HS-LCT-0001";
    // Only the lower of the two bits that the other devices set, and accordingly no properties are
    // filled in below.
    device.capsMask = 0x1;
    // Each channel is given as its first LED id and its attached devices. The fans use 301 to 336
    // and the strips 341 to 360, so the first channel can grow by four LEDs before its ids run
    // into the second.
    const std::vector<std::pair<int, std::vector<ChannelDevice>>> channels = {
        {301, {{ChannelDeviceFan, 12}, {ChannelDeviceFan, 12}, {ChannelDeviceFan, 12}}},
        {341, {{ChannelDeviceStrip, 10}, {ChannelDeviceStrip, 10}}},
    };
    // Declared outside the channel loop so that the offset carries over from one channel to the
    // next. The fans start at 0, 130 and 260 mm, the strips at 390 and 410.
    double band = 0;
    for (const auto& [firstLedId, attached] : channels) {
        Channel channel;
        // Restarts for each channel but runs on across its devices, so the second fan begins at
        // 313.
        int ledId = firstLedId;
        for (const ChannelDevice& part : attached) {
            channel.devices.push_back(part);
            for (int i = 0; i < part.ledCount; ++i) {
                Led led;
                led.ledId = ledId++;
                led.width = led.height = 5;
                if (part.type == ChannelDeviceFan) {
                    // The product is a double before the division, so nothing is cut off. LED 0
                    // sits at the top and the rest follow clockwise, as top grows downwards: in
                    // the first fan LED 0 is at (57.5, 7.5) and LED 3 at (107.5, 57.5). Taking off
                    // 2.5 turns the centre of the 5 mm square into its corner.
                    const double angle = 2 * kPi * i / part.ledCount;
                    led.left = micrometres(60 + 50 * std::sin(angle) - 2.5);
                    led.top = micrometres(band + 60 - 50 * std::cos(angle) - 2.5);
                } else {
                    led.left = micrometres(i * 16.6);
                    led.top = band;
                }
                device.leds.push_back(led);
            }
            // A fan's LEDs reach down to 112.5 mm within their band and a strip's to 5 mm, so both
            // steps leave a gap before the next device.
            band += part.type == ChannelDeviceFan ? 130 : 20;
        }
        // Added once its devices are complete. The LEDs were appended in the same order, so the
        // LED counts of the devices also divide up the device's LED list.
        device.channels.push_back(channel);
    }
    return device;
}

}  // namespace

// Builds a fresh model on each call. The order of the list fixes the profile indexes that commands
// use: 0 is the keyboard, 1 the mouse and 2 the LED controller.
DeviceModel defaultDeviceModel() {
    DeviceModel model;
    model.devices = {keyboard(), mouse(), ledController()};
    return model;
}

}  // namespace sdk::hostsim
