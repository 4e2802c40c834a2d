/*
 * What the examples share besides the system: the name of an error and the
 * optional SECONDS argument. Include it after hexlume.h.
 */
#ifndef HEXLUME_EXAMPLES_EXAMPLE_ARGS_H
#define HEXLUME_EXAMPLES_EXAMPLE_ARGS_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "hexlume.h"

/* The name of a last error, as in hexlume.h; the host's own codes have none. */
static inline const char* errorName(HexlumeError error) {
    switch (error) {
        case ErrSuccess:
            return "ErrSuccess";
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
    }
    return "an error code of the host's own";
}

/* The seconds to run from "PROGRAM [SECONDS]": the whole argument must be a
   number, zero or more. Anything else prints the usage and gives -1, for the
   program to exit with 2. */
static inline double secondsArgument(int argc, char** argv, double byDefault) {
    if (argc == 1)
        return byDefault;
    char* end = NULL;
    double seconds = argc == 2 ? strtod(argv[1], &end) : -1.0;
    if (argc > 2 || end == argv[1] || *end != '\0' || !isfinite(seconds) || seconds < 0) {
        fprintf(stderr, "usage: %s [SECONDS]   (a number, zero or more; %g by default)\n", argv[0],
                byDefault);
        return -1.0;
    }
    return seconds;
}

#endif /* HEXLUME_EXAMPLES_EXAMPLE_ARGS_H */
