// The export families of the fault matrix: how each export is called, what
// it needs first, and what it answers when the host's reply is garbage or
// when the library could not reconnect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/host.h"

namespace sdk::test {

// What one export call reported: its own success (a non-null record, a
// count, true, a handshake with a host version) and the error it left. For
// the asynchronous exports, what the completion callback got.
struct Outcome {
    bool success = false;
    int32_t error = 0;
    std::string note;  // the host's protocol version, for the handshake
};

struct Expect {
    bool success = false;
    int32_t error = 0;
    std::string note;  // empty: not looked at
};

struct ExportCase {
    const char* name;
    // The method whose reply a fault replaces; null for the one export that
    // sends nothing.
    const char* method;
    // Puts in place what the call needs (control held, a running
    // notification channel, buffered colors), on a healthy connection.
    void (*prepare)();
    Outcome (*run)();
    // Answer to a reply that is not JSON (read as a reply without members).
    Expect garbage;
    // Error after a handshake that could not reconnect: the first of its
    // checks to fail, with no connection and host version 0.
    int32_t refusedError;
    bool handshake = false;
};

struct Family {
    const char* name;
    // The first export is the family's representative for the slow faults.
    std::vector<ExportCase> exports;
};

const std::vector<Family>& matrixFamilies();

// True once a key press sent by the host reaches a freshly registered
// key-press callback.
bool keyPressArrives(hostsim::Host& host);

// Completion callbacks still outstanding, or called more than once, across
// every asynchronous call the matrix made; "" when each was called once.
std::string asyncCompletionProblems();

}  // namespace sdk::test
