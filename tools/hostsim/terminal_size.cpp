/*
 * Settles each side of the size on its own, so a known width stays when the height is unknown.
 */
#include <cstdlib>

#include "hostsim/terminal.h"

namespace sdk::hostsim {
namespace {

int side(int reported, const char* variable, int fallback) {
    if (reported > 0)
        return reported;
    if (variable && *variable) {
        char* end = nullptr;
        const long value = std::strtol(variable, &end, 10);
        // The whole text has to be a number: 120 counts, 120x gives the fallback.
        if (*end == '\0' && value > 0 && value < 10000)
            return static_cast<int>(value);
    }
    return fallback;
}

}  // namespace

TerminalSize usableTerminalSize(TerminalSize reported, const char* columns, const char* lines) {
    return {side(reported.columns, columns, 80), side(reported.rows, lines, 24)};
}

}  // namespace sdk::hostsim
