// Where the library looks for the host, and what is there: the library only
// says "unreachable", the user needs to know where and why.
#pragma once

#include <string>

namespace sdk::cli {

struct HostProbe {
    enum State {
        Nothing,    // no pipe or socket of that name
        Stale,      // a socket file that no process listens on
        Listening,  // something takes connections there
        TooLong,    // the socket path does not fit an address
    };
    State state = Nothing;
    std::string path;
    // How the folder was chosen, for the POSIX hint; empty on Windows.
    std::string folderRule;
};

HostProbe probeHost();

}  // namespace sdk::cli
