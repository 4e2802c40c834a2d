// Pictures of the simulator's lighting: the terminal layout and frame, and
// the SVG snapshot.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <utility>

#include "hostsim/host.h"
#include "hostsim/key_label.h"
#include "hostsim/svg_snapshot.h"
#include "hostsim/terminal_picture.h"

namespace sdk::hostsim {
namespace {

// Checks the pictures drawn from lit devices: the character grid and coloured lines for a
// terminal, the short key labels, and the SVG text. Small hand-made devices give exact expected
// colours and widths, while the default keyboard tests the layout at full size. Most checks search
// the finished text for escape sequences or elements, so they depend on the exact order in which
// the renderers write colours and attributes.
Led key(int ledId, double left, double top, double width, const char* name) {
    Led led;
    led.ledId = ledId;
    led.left = left;
    led.top = top;
    led.width = width;
    led.height = 18;
    led.keyName = name;
    return led;
}

// A two-key keyboard and a three-LED strip, the way a profile gives them.
std::vector<LitDevice> smallRig() {
    // Positions and sizes are in millimetres. Key 2 starts 19.05 after key 1, one key pitch, and
    // is about two keys wide.
    LitDevice board;
    board.device.type = DeviceTypeKeyboard;
    board.device.model = "Tiny & <Co>";
    board.device.deviceId = "KB-1";
    board.device.leds = {key(1, 0.525, 0.525, 18, "A"), key(2, 19.575, 0.525, 37.05, "Backspace")};
    // Colours match LEDs by position in the list, not by id, so both lists need the same length.
    board.colors = {{255, 0, 0}, {0, 0, 0}};
    LitDevice strip;
    strip.device.type = 5;
    strip.device.model = "Strip";
    strip.device.deviceId = "ST-1";
    // These LEDs are given no width or height, so the renderers must still find a way to show
    // them.
    for (int i = 0; i < 3; ++i) {
        Led led;
        led.ledId = 10 + i;
        led.left = i * 10;
        strip.device.leds.push_back(led);
    }
    strip.colors = {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}};
    // The strip goes first on purpose: rig[0] is the strip and rig[1] the keyboard, which lets the
    // tests see whether a renderer reorders them.
    return {strip, board};
}

TEST(HostsimTerminalPicture, DefaultKeyboardKeysNeverShareACell) {
    const Device keyboard = defaultDeviceModel().devices[0];
    // 0 sets no limit. The other two are narrower than the 89 columns of the full layout, so the
    // keys have to be squeezed, which is where overlaps would appear.
    for (const int maxColumns : {0, 100, 60}) {
        const DeviceLayout layout = layoutDevice(keyboard, maxColumns);
        ASSERT_EQ(layout.cells.size(), keyboard.leds.size());
        if (maxColumns > 0) {
            EXPECT_LE(layout.columns, maxColumns);
        }
        // Holds every character position taken so far. insert reports false for a position already
        // there, meaning two keys share it.
        std::set<std::pair<int, int>> used;
        for (const LedCell& cell : layout.cells) {
            for (int r = cell.row; r < cell.row + cell.height; ++r) {
                for (int c = cell.column; c < cell.column + cell.width; ++c) {
                    EXPECT_TRUE(used.insert({r, c}).second)
                        << keyboard.leds[cell.led].keyName << " overlaps at " << r << "," << c
                        << " with " << maxColumns << " columns";
                }
            }
        }
    }
}

TEST(HostsimTerminalPicture, KeyGridKeepsBlankColumnsAndLinesBetweenKeys) {
    const Device keyboard = defaultDeviceModel().devices[0];
    const DeviceLayout layout = layoutDevice(keyboard, 0);
    // A missing name records a failure but does not stop the test, so the checks that follow then
    // run on a default cell.
    auto cellOf = [&](const std::string& name) {
        for (const LedCell& cell : layout.cells) {
            if (keyboard.leds[cell.led].keyName == name)
                return cell;
        }
        ADD_FAILURE() << "no key " << name;
        return LedCell{};
    };
    const LedCell esc = cellOf("Esc");
    EXPECT_EQ(esc.row, 0);
    EXPECT_EQ(esc.column, 0);
    // A key unit is four columns, three for the key and one blank.
    EXPECT_EQ(esc.width, 3);
    EXPECT_EQ(esc.height, 1);
    // Neighbours in a row: a blank column between them.
    const LedCell caps = cellOf("CapsLock"), a = cellOf("A"), s = cellOf("S");
    EXPECT_EQ(a.row, caps.row);
    EXPECT_EQ(a.column, caps.column + caps.width + 1);
    EXPECT_EQ(s.column, a.column + a.width + 1);
    // Rows: a blank line between them; a two-row key spans both and the gap.
    const LedCell q = cellOf("Q"), plus = cellOf("NumPlus"), num4 = cellOf("Num4");
    EXPECT_EQ(a.row, q.row + 2);
    EXPECT_EQ(plus.row, q.row);
    // Two key rows of one line each plus the blank line between them: 1 + 1 + 1 = 3.
    EXPECT_EQ(plus.height, 3);
    EXPECT_EQ(num4.row, a.row);
    // 22.5 units at 4 columns make 90, less the one gap after the last key.
    EXPECT_EQ(layout.columns, 89);  // 22.5 key units, but no gap after the last key
}

TEST(HostsimTerminalPicture, FrameShowsLitColorsLabelsAndEveryDevice) {
    std::vector<LitDevice> rig = smallRig();
    rig[0].plugged = false;
    const std::vector<std::string> lines = renderPicture(rig, 80);
    // The keyboard comes first whatever the profile order.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[0].find("Tiny & <Co> (KB-1)"), std::string::npos);
    const std::string& keys = lines[1];
    // 48;2 sets the background to the LED's colour and 38;2 the text to light grey. The sequence
    // is matched whole, so both must be written together and in this order.
    const size_t red = keys.find("\x1b[48;2;255;0;0;38;2;232;232;232m");
    ASSERT_NE(red, std::string::npos) << keys;
    const size_t black = keys.find("\x1b[48;2;0;0;0;38;2;232;232;232m");
    ASSERT_NE(black, std::string::npos) << keys;
    // Red is key 1 and black key 2, so this checks that colours follow the keys from left to
    // right.
    EXPECT_LT(red, black);
    // Labels centred; a long name takes its short form in 7 columns.
    EXPECT_NE(keys.find(" A "), std::string::npos) << keys;
    EXPECT_NE(keys.find("Bksp"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("Backspace"), std::string::npos) << keys;
    // The unplugged strip: its title says so, its dots are grey, one per LED.
    const std::string& title = lines[lines.size() - 2];
    const std::string& strip = lines.back();
    EXPECT_NE(title.find("Strip (ST-1) unplugged"), std::string::npos) << title;
    EXPECT_EQ(std::count(strip.begin(), strip.end(), '.'), 3);
    // Grey replaces the lit green in the terminal even though the device still has its colours.
    EXPECT_NE(strip.find("48;2;48;48;48"), std::string::npos) << strip;
    EXPECT_EQ(strip.find("48;2;0;255;0"), std::string::npos) << strip;
    // Each line ends with a colour reset and then an erase to the end of the line, 4 + 3 = 7
    // characters. The reset has to come first, or the erase could fill the rest of the line with
    // the last key's colour.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.substr(line.size() - 7), "\x1b[0m\x1b[K");
    }
}

TEST(HostsimTerminalPicture, NoDevicesStillGivesALine) {
    const std::vector<std::string> lines = renderPicture({}, 80);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(no devices)"), std::string::npos);
}

// Names that do not fit get the short forms printed on keycaps, never a cut
// fragment such as "Loc" or "Backs".
TEST(HostsimKeyLabel, LongNamesGetLegibleShortForms) {
    // A name is kept when it fits, as PrintScreen does in 11 columns; otherwise a shorter form
    // that fits is taken, PrtSc in 5 and PSc in 3. SomethingElse has no short form, so it is cut
    // to the width. Width 0 must give an empty label and not fail.
    const struct {
        const char* name;
        int width;
        const char* label;
    } cases[] = {
        {"PrintScreen", 11, "PrintScreen"},
        {"PrintScreen", 5, "PrtSc"},
        {"PrintScreen", 4, "PrSc"},
        {"PrintScreen", 3, "PSc"},
        {"ScrollLock", 5, "ScrLk"},
        {"ScrollLock", 3, "SLk"},
        {"NumLock", 3, "NLk"},
        {"NumSlash", 3, "/"},
        {"NumPlus", 3, "+"},
        {"NumEnter", 5, "Enter"},
        {"Num7", 3, "7"},
        {"Backslash", 3, "\\"},
        {"Backspace", 7, "Bksp"},
        {"Backspace", 9, "Backspace"},
        {"CapsLock", 7, "Caps"},
        {"LeftShift", 8, "Shift"},
        {"Space", 3, ""},
        {"Esc", 3, "Esc"},
        {"SomethingElse", 4, "Some"},
        {"A", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyLabel(c.name, c.width), c.label) << c.name << " in " << c.width;
}

TEST(HostsimSvgSnapshot, KeyLabelsFitTheirKeys) {
    LitDevice board;
    board.device.type = DeviceTypeKeyboard;
    board.device.leds = {key(1, 0, 0, 18, "PrintScreen"), key(2, 20, 0, 18, "ScrollLock"),
                         key(3, 40, 0, 18, "NumLock"), key(4, 60, 0, 37.05, "Backspace")};
    // One default colour for each of the four LEDs, as the two lists must match.
    board.colors.resize(4);
    const std::string svg = svgSnapshot({board});
    // Room is measured by the drawn key, so results differ from the terminal: an 18 mm key has
    // room for NumLk where three columns take only NLk, and Backspace fits whole.
    for (const char* shown :
         {">PrtSc</text>", ">ScrLk</text>", ">NumLk</text>", ">Backspace</text>"})
        EXPECT_NE(svg.find(shown), std::string::npos) << shown << "\n" << svg;
    EXPECT_EQ(svg.find(">PrintScreen</text>"), std::string::npos);
}

TEST(HostsimSvgSnapshot, EveryLedIsARectangleInItsLitColor) {
    std::vector<LitDevice> rig = smallRig();
    // The strip is unplugged, yet its fills are expected to stay green below: the SVG keeps the
    // lit colours where the terminal turns grey.
    rig[0].plugged = false;
    const std::string svg = svgSnapshot(rig);

    // The attributes must come in just this order. Group 1 is the LED id, 4 the width and 6 the
    // fill, and the digits-only groups reject negative or exponent numbers.
    const std::regex rect(
        "<rect class=\"led\" id=\"led-(\\d+)\" x=\"([\\d.]+)\" y=\"([\\d.]+)\" "
        "width=\"([\\d.]+)\" height=\"([\\d.]+)\"[^>]* fill=\"(#[0-9a-f]{6})\"");
    std::map<int, std::string> fills;
    std::map<int, double> widths;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
         ++it) {
        fills[std::stoi((*it)[1])] = (*it)[6];
        widths[std::stoi((*it)[1])] = std::stod((*it)[4]);
    }
    const std::map<int, std::string> expected = {
        {1, "#ff0000"}, {2, "#000000"}, {10, "#00ff00"}, {11, "#00ff00"}, {12, "#00ff00"}};
    // Comparing whole maps also catches a missing LED or one too many.
    EXPECT_EQ(fills, expected) << svg;
    EXPECT_DOUBLE_EQ(widths[1], 36);    // 18 mm at 2 px per mm
    EXPECT_DOUBLE_EQ(widths[2], 74.1);  // 37.05 mm
    EXPECT_GE(widths[10], 3);           // zero-sized LEDs still show
}

TEST(HostsimSvgSnapshot, TextIsEscapedAndUnpluggedDevicesFaded) {
    std::vector<LitDevice> rig = smallRig();
    // This time the keyboard is unplugged, so the note is tested next to a name that needs
    // escaping.
    rig[1].plugged = false;
    const std::string svg = svgSnapshot(rig);
    EXPECT_NE(svg.find("Tiny &amp; &lt;Co&gt; (KB-1) (unplugged)"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<Co>"), std::string::npos);
    // Every '&' starts an entity; groups are balanced.
    EXPECT_FALSE(std::regex_search(svg, std::regex("&(?!amp;|lt;|gt;|quot;|apos;)")));
    const std::regex open("<g "), close("</g>");
    const auto count = [&](const std::regex& r) {
        return std::distance(std::sregex_iterator(svg.begin(), svg.end(), r),
                             std::sregex_iterator());
    };
    // One group for each of the two devices.
    EXPECT_EQ(count(open), 2);
    EXPECT_EQ(count(close), 2);
    // Only the unplugged keyboard's group is faded, and it comes second.
    const size_t faded = svg.find("opacity=\"0.35\"");
    ASSERT_NE(faded, std::string::npos);
    // The fade must come after the strip's title, which shows that the plugged strip is not inside
    // it.
    EXPECT_GT(faded, svg.find("Strip (ST-1)"));
    EXPECT_EQ(svg.find("opacity", faded + 1), std::string::npos);
    // The closing tag and its newline are 7 characters, so the last match has to be the very end
    // of the text.
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(HostsimSvgSnapshot, AFailedWriteSaysWhy) {
    Host host;  // not started: a picture of no devices
    // The parent folder does not exist, so the file cannot be opened for writing.
    const std::string path = ::testing::TempDir() + "no-such-folder/picture.svg";
    std::string error;
    EXPECT_FALSE(writeSvgSnapshot(host, path, error));
    // rfind from position 0 matches only at the start, so this tests the prefix. The size check
    // after it demands that a reason follows the colon.
    EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("cannot write " + path + ": ").size()) << error;
}

}  // namespace
}  // namespace sdk::hostsim
