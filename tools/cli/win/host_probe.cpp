#include "../host_probe.h"

#include <windows.h>

namespace sdk::cli {

HostProbe probeHost() {
    HostProbe probe;
    probe.path = "\\\\.\\pipe\\Auravane\\{4A48E328-2134-4D19-B31F-764ADEFB844C}_in";
    // Waiting takes no pipe instance, so a host that is there loses nothing.
    const std::wstring name(probe.path.begin(), probe.path.end());
    if (WaitNamedPipeW(name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND)
        probe.state = HostProbe::Listening;
    return probe;
}

}  // namespace sdk::cli
