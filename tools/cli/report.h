// How the tool ends: exit codes, error lines and the --json documents.
#pragma once

#include <cstdint>
#include <string>

#include "hexlume.h"
#include "json_out.h"

namespace sdk::cli {

// One code per kind of mistake; kExitCodeTable explains them to the user.
enum ExitCode {
    ExitSuccess = 0,
    ExitRefused = 1,      // the host said no: control held elsewhere, or a code of its own
    ExitUsage = 2,        // the command line: unknown word, malformed or out-of-range value
    ExitUnreachable = 3,  // no host, no answer in time, or the connection lost
    ExitProtocol = 4,     // the host is too old for the call
    ExitNotFound = 5,     // the host has no such device, LED, key or property
};

extern const char* const kExitCodeTable;

struct Context {
    bool json = false;
    // What the handshake learnt; the protocol version explains mismatches.
    HexlumeProtocolDetails host{};
};

// Whether errors, usage mistakes included, go out as JSON on stdout. Set
// before the command line is read, so that its own mistakes follow it.
void setJsonErrors(bool json);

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

// As reportFailure, with `sentence` in place of the error's usual one.
int reportError(const Context& context, const std::string& what, int32_t error,
                const std::string& sentence);

// As reportError with the exit code given, for a refusal that the error
// code alone does not tell (control held by another client).
int reportErrorWithExit(const Context& context, const std::string& what, int32_t error,
                        const std::string& sentence, int exitCode);

// A mistake on the command line.
int reportUsage(const std::string& message);

// A failed handshake: where the host was looked for, and why it was not found.
int reportNoHost(const Context& context, double elapsedSeconds);

// One JSON document on a line of its own.
void printJson(const JsonOut& json);

// A remark for the user on stderr; none with --json.
void printNote(const Context& context, const std::string& text);

}  // namespace sdk::cli
