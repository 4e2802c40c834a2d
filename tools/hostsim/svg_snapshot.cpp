/*
 * Builds one SVG text in two passes: the first measures the devices to fix each one's top edge and
 * the canvas size, the second writes the groups at those offsets. Both passes measure with the
 * same function, so the room reserved is the room drawn. LED positions are in millimetres and
 * become pixels at one fixed scale. Only writeSvgSnapshot touches a file, and it builds the text
 * before opening it.
 */
#include "hostsim/svg_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>

#include "hostsim/host.h"
#include "hostsim/key_label.h"

namespace sdk::hostsim {
namespace {

constexpr double kPixelsPerMm = 2.0;
constexpr double kMargin = 20;
constexpr double kTitleHeight = 24;
// From the bottom of one device's LEDs to the top of the next title; the body reaches kBodyPadding
// into it.
constexpr double kDeviceGap = 28;
constexpr double kBodyPadding = 6;
// Zero-sized LEDs still get a dot.
constexpr double kMinLedPixels = 3;
// A key label's room: about 5.5 pixels per character of the 9-pixel font,
// and a little space on either side.
constexpr double kLabelCharPixels = 5.5;
constexpr double kLabelMargin = 4;

}  // namespace

// Works byte by byte: the bytes of a UTF-8 sequence, all 0x80 or above, pass through, and the cast
// keeps them from counting as negative where char is signed. Both kinds of quote are replaced
// because the result also goes into attributes.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control bytes other than tab and line ends are not allowed in XML.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                    out += c;
        }
    }
    return out;
}

std::string hexColor(const Rgb& c) {
    // Seven characters and the terminating null fill the buffer exactly; the masks hold each
    // component to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return text;
}

namespace {

struct Extent {
    double width = 0;
    double height = 0;
};

// Pixels from the device's origin to the farthest right and bottom LED edges, so space before the
// first LED counts too. An LED at 19.05 mm that is 19.05 mm wide reaches (19.05 + 19.05) * 2 =
// 76.2 pixels.
Extent extentOf(const Device& device) {
    Extent e;
    for (const Led& led : device.leds) {
        e.width = std::max(e.width, (led.left + std::max(led.width, 0.0)) * kPixelsPerMm);
        e.height = std::max(e.height, (led.top + std::max(led.height, 0.0)) * kPixelsPerMm);
    }
    e.width = std::max(e.width, kMinLedPixels);
    e.height = std::max(e.height, kMinLedPixels);
    return e;
}

void drawDevice(std::ostream& out, const LitDevice& lit, size_t index, double y,
                const SvgExtras& extras) {
    const Device& device = lit.device;
    const Extent extent = extentOf(device);
    std::string title = device.model.empty() ? "(no model)" : device.model;
    if (!device.deviceId.empty())
        title += " (" + device.deviceId + ")";
    if (!lit.plugged)
        title += " (unplugged)";
    out << "<g class=\"device\" id=\"device-" << index << "\" transform=\"translate(" << kMargin
        << " " << y << ")\"" << (lit.plugged ? "" : " opacity=\"0.35\"") << ">\n";
    out << "<text class=\"title\" x=\"0\" y=\"16\">" << escapeXml(title) << "</text>\n";
    // The device's body, so that dark LEDs still show where they are.
    out << "<rect class=\"body\" x=\"" << -kBodyPadding << "\" y=\"" << kTitleHeight - kBodyPadding
        << "\" width=\"" << extent.width + 2 * kBodyPadding << "\" height=\""
        << extent.height + 2 * kBodyPadding << "\" rx=\"8\"/>\n";
    for (size_t i = 0; i < device.leds.size(); ++i) {
        const Led& led = device.leds[i];
        // There may be fewer colors than LEDs; an LED without one gets the default color.
        const Rgb color = i < lit.colors.size() ? lit.colors[i] : Rgb{};
        const double x = led.left * kPixelsPerMm;
        const double top = kTitleHeight + led.top * kPixelsPerMm;
        const double w = std::max(led.width * kPixelsPerMm, kMinLedPixels);
        const double h = std::max(led.height * kPixelsPerMm, kMinLedPixels);
        out << "<rect class=\"led\" id=\"led-" << led.ledId << "\" x=\"" << x << "\" y=\"" << top
            << "\" width=\"" << w << "\" height=\"" << h << "\" rx=\"" << std::min(w, h) / 8
            << "\" fill=\"" << hexColor(color) << "\""
            << (led.keyName.empty() ? "" : " data-key=\"" + escapeXml(led.keyName) + "\"")
            << "><title>LED " << led.ledId
            << (led.keyName.empty() ? "" : " " + escapeXml(led.keyName)) << " " << hexColor(color)
            << "</title>" << (extras.ledContent ? extras.ledContent(led.ledId) : "") << "</rect>\n";
        // A 19.05 mm key is 38.1 pixels wide, and (38.1 - 4) / 5.5 = 6.2 leaves room for 6
        // characters; an LED of the minimum size gets 0. Escaping comes later, so that an entity
        // is not counted or cut.
        const std::string label =
            keyLabel(led.keyName, static_cast<int>((w - kLabelMargin) / kLabelCharPixels));
        if (!label.empty()) {
            out << "<text class=\"" << (prefersDarkText(color) ? "key dark" : "key") << "\" x=\""
                << x + w / 2 << "\" y=\"" << top + h / 2 + 3 << "\">" << escapeXml(label)
                << "</text>\n";
        }
    }
    if (extras.deviceContent)
        out << extras.deviceContent(index);
    out << "</g>\n";
}

}  // namespace

std::string svgSnapshot(const std::vector<LitDevice>& devices, const SvgExtras& extras) {
    double width = 200;
    double height = kMargin;
    std::vector<double> tops;
    for (const LitDevice& lit : devices) {
        const Extent e = extentOf(lit.device);
        tops.push_back(height);
        height += kTitleHeight + e.height + kDeviceGap;
        width = std::max(width, e.width + 2 * kMargin);
    }
    // The loop added a gap after the last device too; it is exchanged for the bottom margin. One
    // device with 40 pixels of LEDs gives 20 + 24 + 40 + 28, then + 20 - 28, which is 104; no
    // devices give 40.
    height += kMargin - (devices.empty() ? 0 : kDeviceGap);

    std::ostringstream out;
    // A global locale with a decimal comma or digit grouping would otherwise write numbers that
    // SVG cannot read.
    out.imbue(std::locale::classic());
    if (!extras.withoutDeclaration)
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
        << "<style>text{font-family:sans-serif;fill:#e8e8e8}"
           ".title{font-size:14px}.key{font-size:9px;text-anchor:middle}"
           ".key.dark{fill:#111}.led{stroke:#5a5a62;stroke-width:1}.body{fill:#2a2a30}"
           "</style>\n"
        << "<rect id=\"background\" width=\"100%\" height=\"100%\" fill=\"#1b1b1f\"/>\n";
    for (size_t i = 0; i < devices.size(); ++i)
        drawDevice(out, devices[i], i, tops[i], extras);
    out << "</svg>\n";
    return out.str();
}

bool writeSvgSnapshot(const Host& host, const std::string& path, std::string& error) {
    const std::string svg = svgSnapshot(captureLighting(host));
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file << svg;
    // Closing flushes the buffer, so a full disk may show only here; the stream is tested after
    // it.
    if (file)
        file.close();
    if (!file) {
        // The streams keep no reason of their own; errno has the OS's.
        error =
            "cannot write " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    return true;
}

}  // namespace sdk::hostsim
