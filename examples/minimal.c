/*
 * The smallest useful program: connect to the lighting host and list the
 * devices it manages.
 */
#include <stdio.h>

#include "example_args.h"
#include "hexlume.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        fprintf(stderr, "usage: %s   (takes no argument)\n", argv[0]);
        return 2;
    }
    /* Every session starts with the handshake; it connects to the host. */
    HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    if (HexlumeGetLastError() != ErrSuccess) {
        fprintf(stderr, "no lighting host answered (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    printf("library %s (protocol %d), host %s (protocol %d)\n", details.sdkVersion,
           (int)details.sdkProtocolVersion,
           details.serverVersion ? details.serverVersion : "without version",
           (int)details.serverProtocolVersion);

    int32_t count = HexlumeGetDeviceCount();
    if (count < 0) {
        fprintf(stderr, "cannot count the devices (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        /* The record belongs to the library: read it, never free it. */
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(i);
        if (!info) {
            fprintf(stderr, "device %d: %s\n", (int)i, errorName(HexlumeGetLastError()));
            return 1;
        }
        printf("%d: %s (%s), %d LEDs\n", (int)i, info->model, info->deviceId, (int)info->ledsCount);
    }
    return 0;
}
