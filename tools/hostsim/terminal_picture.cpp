/*
 * Turns lit devices into lines of text with color escapes. layoutDevice maps the main device's LED
 * positions to character cells, and drawLaidOut paints those cells into a grid that it reads back
 * row by row; the other devices go through drawStrip, which ignores positions. Lines are appended
 * to one vector in display order, each ended by kLineEnd, so no color runs into the next.
 */
#include "hostsim/terminal_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hostsim/key_label.h"

namespace sdk::hostsim {
namespace {

constexpr double kMmPerColumn = 19.05 / 4;
constexpr double kMmPerLine = 19.05 / 2;
// The reset comes first: many terminals fill cleared cells with the current background, which
// would stretch the last key's color to the edge.
const char* const kLineEnd = "\x1b[0m\x1b[K";
const Rgb kUnpluggedGrey{48, 48, 48};

// The cell that holds a point; the small bias keeps a point that lies on a
// cell border, give or take rounding, in the cell it starts.
int cellOf(double mm, double mmPerCell) {
    // 19.05 mm in columns of 4.7625 mm is cell 4, and a quotient of 3.9999999 still gives 4.
    return static_cast<int>(std::floor(mm / mmPerCell + 1e-6));
}

std::string colorEscape(const Rgb& background) {
    const Rgb text = prefersDarkText(background) ? Rgb{17, 17, 17} : Rgb{232, 232, 232};
    char escape[64];
    std::snprintf(escape, sizeof escape, "\x1b[48;2;%d;%d;%d;38;2;%d;%d;%dm", background.r,
                  background.g, background.b, text.r, text.g, text.b);
    return escape;
}

std::string titleOf(const LitDevice& lit) {
    std::string title = lit.device.model.empty() ? "(no model)" : lit.device.model;
    if (!lit.device.deviceId.empty())
        title += " (" + lit.device.deviceId + ")";
    if (!lit.plugged)
        title += " unplugged";
    return title;
}

Rgb shownColor(const LitDevice& lit, size_t led) {
    if (!lit.plugged)
        return kUnpluggedGrey;
    return led < lit.colors.size() ? lit.colors[led] : Rgb{};
}

void drawLaidOut(const LitDevice& lit, int maxColumns, std::vector<std::string>& lines) {
    const DeviceLayout layout = layoutDevice(lit.device, maxColumns);
    // Each character position holds the index of the cell on it, or -1; where LEDs overlap, the
    // later one wins. Rows and columns are the maxima over the cells, so the writes below stay
    // inside the grid.
    std::vector<std::vector<int>> grid(layout.rows, std::vector<int>(layout.columns, -1));
    for (size_t i = 0; i < layout.cells.size(); ++i) {
        const LedCell& cell = layout.cells[i];
        for (int r = cell.row; r < cell.row + cell.height; ++r) {
            for (int c = cell.column; c < cell.column + cell.width; ++c)
                grid[r][c] = static_cast<int>(i);
        }
    }
    for (int r = 0; r < layout.rows; ++r) {
        std::string line;
        int previous = -1;
        for (int c = 0; c < layout.columns; ++c) {
            const int index = grid[r][c];
            // An escape is written only where the cell changes; a run of equal indexes shares one.
            if (index != previous) {
                line +=
                    index < 0 ? "\x1b[0m" : colorEscape(shownColor(lit, layout.cells[index].led));
                previous = index;
            }
            char shown = ' ';
            if (index >= 0) {
                // The key's name, centred on its middle line.
                const LedCell& cell = layout.cells[index];
                const std::string name = keyLabel(lit.device.leds[cell.led].keyName, cell.width);
                const int length = std::min<int>(static_cast<int>(name.size()), cell.width);
                // In a cell 3 wide and 2 high, a one-letter name lands in column (3 - 1) / 2 = 1
                // of line (2 - 1) / 2 = 0.
                const int start = cell.column + (cell.width - length) / 2;
                if (r == cell.row + (cell.height - 1) / 2 && c >= start && c < start + length)
                    shown = name[c - start];
            }
            line += shown;
        }
        lines.push_back(line + kLineEnd);
    }
}

// The LEDs in profile order, one colored column each, wrapped to the width;
// the dot keeps a dark LED in sight.
void drawStrip(const LitDevice& lit, int maxColumns, std::vector<std::string>& lines) {
    // Two columns go to the indent: 80 columns leave 78 LEDs a line, and 3 or fewer leave one.
    const int width = std::max(1, maxColumns - 2);
    std::string line = "  ";
    int used = 0;
    for (size_t i = 0; i < lit.device.leds.size(); ++i) {
        if (used == width) {
            lines.push_back(line + kLineEnd);
            line = "  ";
            used = 0;
        }
        line += colorEscape(shownColor(lit, i)) + ".";
        ++used;
    }
    if (used > 0)
        lines.push_back(line + kLineEnd);
}

}  // namespace

DeviceLayout layoutDevice(const Device& device, int maxColumns) {
    double right = 0;
    for (const Led& led : device.leds)
        right = std::max(right, led.left + led.width);
    double scale = 1;
    const int needed = cellOf(right, kMmPerColumn) + 1;
    // A right edge at 285.75 mm needs 60 + 1 columns; for 40 the scale is 61 / 40 = 1.525, which
    // puts that edge in column 39. A maxColumns of 0 or less sets no limit.
    if (maxColumns > 0 && needed > maxColumns)
        scale = static_cast<double>(needed) / maxColumns;
    const double mmPerColumn = kMmPerColumn * scale;
    const double mmPerLine = kMmPerLine * scale;

    DeviceLayout layout;
    for (size_t i = 0; i < device.leds.size(); ++i) {
        const Led& led = device.leds[i];
        LedCell cell;
        cell.led = i;
        cell.column = std::max(0, cellOf(led.left, mmPerColumn));
        cell.row = std::max(0, cellOf(led.top, mmPerLine));
        // Taken from the cells of both edges, not from the size, so rounding does not make
        // neighbours of a cell or more overlap: a key from 19.05 to 37.05 mm covers columns 4 to 6
        // and leaves 7 blank.
        cell.width = std::max(1, cellOf(led.left + led.width, mmPerColumn) - cell.column);
        cell.height = std::max(1, cellOf(led.top + led.height, mmPerLine) - cell.row);
        if (maxColumns > 0) {
            // The column is limited first, so that at least one column remains for the width.
            cell.column = std::min(cell.column, maxColumns - 1);
            cell.width = std::min(cell.width, maxColumns - cell.column);
        }
        layout.columns = std::max(layout.columns, cell.column + cell.width);
        layout.rows = std::max(layout.rows, cell.row + cell.height);
        layout.cells.push_back(cell);
    }
    return layout;
}

std::vector<std::string> renderPicture(const std::vector<LitDevice>& devices, int maxColumns) {
    std::vector<std::string> lines;
    const int main = mainDevice(devices);
    if (main < 0) {
        lines.push_back(std::string("(no devices)") + kLineEnd);
        return lines;
    }
    lines.push_back("\x1b[1m" + titleOf(devices[main]) + kLineEnd);
    drawLaidOut(devices[main], maxColumns, lines);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (static_cast<int>(i) == main)
            continue;
        lines.push_back(std::string(kLineEnd));
        lines.push_back("\x1b[1m" + titleOf(devices[i]) + kLineEnd);
        drawStrip(devices[i], maxColumns, lines);
    }
    return lines;
}

}  // namespace sdk::hostsim
