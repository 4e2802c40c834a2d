/*
 * Queries standard output only; when it is no terminal, the size falls back to a default
 * TerminalSize.
 */
#include "hostsim/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sdk::hostsim {

bool prepareColorTerminal() {
    const char* term = std::getenv("TERM");
    // An unset TERM counts as no color support.
    return ::isatty(STDOUT_FILENO) == 1 && term && std::strcmp(term, "dumb") != 0;
}

TerminalSize terminalSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return {};
    return {size.ws_col, size.ws_row};
}

}  // namespace sdk::hostsim
