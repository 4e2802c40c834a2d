// Linked into every Windows test program that CTest runs: the program
// creates the file named by HEXLUME_START_MARKER before main, so that the
// Wine runner (scripts/wine-run --test) can tell a program that Wine never
// started from one that started and failed.
#include <cstdio>
#include <cstdlib>

namespace {

struct StartMarker {
    StartMarker() {
        const char* path = std::getenv("HEXLUME_START_MARKER");
        if (path == nullptr || *path == '\0')
            return;
        if (std::FILE* file = std::fopen(path, "w"))
            std::fclose(file);
    }
};

const StartMarker startMarker;

}  // namespace
