// How the tool ends: exit codes, error lines and the --json documents.
#pragma once

#include <cstdint>
#include <string>

#include "hexlume.h"
#include "json_out.h"

namespace sdk::cli {

enum ExitCode {
    ExitSuccess = 0,
    ExitRefused = 1,          // the host answered no, or sent an error code of its own
    ExitUsage = 2,            // unknown command, missing or malformed argument
    ExitUnreachable = 3,      // no host, broken connection, no reply in time
    ExitProtocol = 4,         // the host is too old for the call
    ExitInvalidArgument = 5,  // the library or the host refused an argument
};

struct Context {
    bool json = false;
    // What the handshake learnt; the protocol version explains mismatches.
    HexlumeProtocolDetails host{};
};

// "ErrInvalidArgument", "host error 7", or "refused" for a plain no (0).
std::string errorName(int32_t error);
int exitCodeFor(int32_t error);

// Reports a failed call on stderr (or as {"error": ...} on stdout with
// --json) and returns its exit code. `what` names the attempt ("device 7");
// `minProtocol` is the host protocol version the call needs, 0 if none;
// `invalid` says what ErrInvalidArgument means for this call.
int reportFailure(const Context& context, const std::string& what, int32_t error,
                  int minProtocol = 0, const char* invalid = nullptr);

// What ErrInvalidArgument means for the commands.
extern const char* const kBadDevice;
extern const char* const kBadLeds;

// As reportFailure, with `sentence` in place of the error's usual one.
int reportError(const Context& context, const std::string& what, int32_t error,
                const std::string& sentence);

// A mistake on the command line; always text on stderr.
int reportUsage(const std::string& message);

// One JSON document on a line of its own.
void printJson(const JsonOut& json);

}  // namespace sdk::cli
