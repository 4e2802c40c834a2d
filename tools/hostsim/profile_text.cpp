// The profile writer: meant to be read and edited by people, and to read
// back to the very same model.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostsim/profile.h"
#include "json/json.h"

namespace sdk::hostsim {
namespace {

// The fewest digits that read back to the same double, so 0.525 stays
// 0.525 and 18 stays 18.
std::string number(double value) {
    // The longest finite result, such as -1.7976931348623157e+308, takes 24 characters and the
    // final zero.
    char text[32];
    // 17 significant digits identify any IEEE double, so the last round is exact at the latest.
    // For 18, one digit gives "2e+01", which reads back as 20, and two give "18". The shortest
    // form may have an exponent: 100 is written as 1e+02.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// Quoting and escaping are left to the JSON writer.
std::string quoted(const std::string& text) {
    return sdk::Json(text).toString();
}

// `items` one per line below `indent`, or "[]".
std::string list(const std::vector<std::string>& items, const std::string& indent) {
    if (items.empty())
        return "[]";
    // The opening bracket carries no indent because it follows a member name on the same line.
    // With an indent of six spaces the items stand at eight and the closing bracket at six.
    std::string out = "[\n";
    for (size_t i = 0; i < items.size(); ++i)
        out += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    return out + indent + "]";
}

std::string ledText(const Led& led) {
    std::string out = "{\"ledId\": " + std::to_string(led.ledId) + ", \"top\": " + number(led.top) +
                      ", \"left\": " + number(led.left) + ", \"height\": " + number(led.height) +
                      ", \"width\": " + number(led.width);
    // An empty key name and a zero vendor key are left out, so the model reads back unchanged only
    // while an absent member means those same values.
    if (!led.keyName.empty())
        out += ", \"key\": " + quoted(led.keyName);
    if (led.vendorKey != 0)
        out += ", \"vendorKey\": " + std::to_string(led.vendorKey);
    return out + "}";
}

std::string channelText(const Channel& channel) {
    std::string out = "{\"devices\": [";
    for (size_t i = 0; i < channel.devices.size(); ++i) {
        // One operand has to be a std::string, since two C string pointers cannot be added.
        out += (i ? ", " : "") + std::string("{\"type\": ") +
               std::to_string(channel.devices[i].type) +
               ", \"deviceLedCount\": " + std::to_string(channel.devices[i].ledCount) + "}";
    }
    return out + "]}";
}

// Serves both property maps; `show` turns a value into JSON text. Items follow the map's own
// iteration order.
template <typename Map, typename Show>
std::vector<std::string> properties(const Map& map, Show show) {
    std::vector<std::string> items;
    for (const auto& [id, value] : map)
        items.push_back("{\"id\": " + std::to_string(id) + ", \"value\": " + show(value) + "}");
    return items;
}

// The opening brace has no indent since list() supplies it. The members' six spaces and the
// closing brace's four fit the "  " that profileText() passes to list(), so these three change
// together.
std::string deviceText(const Device& device) {
    const std::string in = "      ";
    std::vector<std::string> leds, channels;
    for (const Led& led : device.leds)
        leds.push_back(ledText(led));
    for (const Channel& channel : device.channels)
        channels.push_back(channelText(channel));
    const auto bools =
        properties(device.boolProperties, [](bool v) { return std::string(v ? "true" : "false"); });
    // The cast settles on one std::to_string overload whatever integer type the map holds.
    const auto ints = properties(device.int32Properties,
                                 [](auto v) { return std::to_string(static_cast<long long>(v)); });
    return "{\n" + in + "\"type\": " + std::to_string(device.type) + ",\n" + in +
           "\"model\": " + quoted(device.model) + ",\n" + in +
           "\"deviceId\": " + quoted(device.deviceId) + ",\n" + in +
           "\"physicalLayout\": " + std::to_string(device.physicalLayout) + ",\n" + in +
           "\"logicalLayout\": " + std::to_string(device.logicalLayout) + ",\n" + in +
           "\"capsMask\": " + std::to_string(device.capsMask) + ",\n" + in +
           "\"leds\": " + list(leds, in) + ",\n" + in + "\"channels\": " + list(channels, in) +
           ",\n" + in + "\"boolProperties\": " + list(bools, in) + ",\n" + in +
           "\"int32Properties\": " + list(ints, in) + "\n    }";
}

}  // namespace

// A model without devices gives "devices": []. The text ends at the closing brace, with no line
// break after it.
std::string profileText(const DeviceModel& model) {
    std::vector<std::string> devices;
    for (const Device& device : model.devices)
        devices.push_back(deviceText(device));
    return "{\n  \"devices\": " + list(devices, "  ") + "\n}";
}

}  // namespace sdk::hostsim
