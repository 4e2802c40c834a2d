// The few facts about the terminal that the live view needs; one
// implementation per system (posix/, win/).
#pragma once

namespace sdk::hostsim {

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

// True when standard output is a terminal that shows 24-bit color escapes;
// on Windows this also turns their processing on for the console.
bool prepareColorTerminal();

// Of the terminal on standard output; zeros when unknown.
TerminalSize terminalSize();

// `reported` with each unknown (0) side taken from COLUMNS or LINES (given
// here, as read from the environment; null when unset), else 80 x 24.
// Some terminals report 0 x 0, for instance one recorded by `script`.
TerminalSize usableTerminalSize(TerminalSize reported, const char* columns, const char* lines);

}  // namespace sdk::hostsim
