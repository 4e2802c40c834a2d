#include "report.h"

#include <cstdio>

namespace sdk::cli {
namespace {

std::string sentence(const Context& context, int32_t error, int minProtocol) {
    switch (error) {
        case ErrSuccess:
            return "the host answered no";
        case ErrHostUnreachable:
            return "no reply from the lighting host (it is not running, the connection broke, "
                   "or it did not answer within 5 s)";
        case ErrNoHandshake:
            return "no handshake with the host has succeeded";
        case ErrProtocolMismatch:
            if (minProtocol > 0) {
                return "the host speaks protocol " +
                       std::to_string(context.host.serverProtocolVersion) + ", this needs " +
                       std::to_string(minProtocol) + " or later";
            }
            return "the host's protocol version is too old for this call";
        case ErrInvalidArgument:
            return "the library or the host refused an argument, or the host had no answer "
                   "for it";
        default:
            return "the host refused the request with its error code " + std::to_string(error);
    }
}

}  // namespace

std::string errorName(int32_t error) {
    switch (error) {
        case ErrSuccess:
            return "refused";
        case ErrHostUnreachable:
            return "ErrHostUnreachable";
        case ErrFromHost:
            return "ErrFromHost";
        case ErrNoHandshake:
            return "ErrNoHandshake";
        case ErrProtocolMismatch:
            return "ErrProtocolMismatch";
        case ErrInvalidArgument:
            return "ErrInvalidArgument";
        default:
            return "host error " + std::to_string(error);
    }
}

int exitCodeFor(int32_t error) {
    switch (error) {
        case ErrHostUnreachable:
        case ErrNoHandshake:
            return ExitUnreachable;
        case ErrProtocolMismatch:
            return ExitProtocol;
        case ErrInvalidArgument:
            return ExitInvalidArgument;
        default:
            return ExitRefused;
    }
}

const char* const kBadDevice =
    "there is no such device (indexes run from 0 to the device count less one)";
const char* const kBadLeds =
    "LED ids run from 0 to 1707, each at most once, and must be LEDs of the host's devices";

int reportFailure(const Context& context, const std::string& what, int32_t error, int minProtocol,
                  const char* invalid) {
    if (error == ErrInvalidArgument && invalid)
        return reportError(context, what, error, invalid);
    return reportError(context, what, error, sentence(context, error, minProtocol));
}

int reportError(const Context& context, const std::string& what, int32_t error,
                const std::string& text) {
    const std::string name = errorName(error);
    if (context.json) {
        JsonOut json;
        json.beginObject().key("error").beginObject();
        json.key("name").value(name).key("code").value(error);
        json.key("what").value(what).key("message").value(text);
        json.endObject().endObject();
        printJson(json);
    } else {
        std::fprintf(stderr, "hexlume: %s: %s: %s.\n", what.c_str(), name.c_str(), text.c_str());
    }
    return exitCodeFor(error);
}

int reportUsage(const std::string& message) {
    std::fprintf(stderr, "hexlume: %s (see hexlume --help)\n", message.c_str());
    return ExitUsage;
}

void printJson(const JsonOut& json) {
    std::fputs(json.text().c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace sdk::cli
