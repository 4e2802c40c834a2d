#include "../host_probe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sdk::cli {
namespace {

// The host's first pipe, as the library names it below its folder.
const char kHostPipe[] = "/Auravane/{4A48E328-2134-4D19-B31F-764ADEFB844C}_in";

// What the simulator's longest pipe name leaves of sun_path.
constexpr size_t kRoomyFolder = 55;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The library's rule for the folder, read the same way.
std::string pipeFolder(std::string& rule) {
    const std::string pipeDir = variable("HEXLUME_PIPE_DIR");
    const std::string runtimeDir = variable("XDG_RUNTIME_DIR");
    const std::string order =
        "the folder is $HEXLUME_PIPE_DIR, else $XDG_RUNTIME_DIR/hexlume, else "
        "/tmp/hexlume-UID, and the host must see the same: another shell, sudo or a "
        "service may not";
    if (!pipeDir.empty()) {
        rule = order + "; here HEXLUME_PIPE_DIR=" + pipeDir;
        return pipeDir;
    }
    if (!runtimeDir.empty()) {
        rule = order + "; here XDG_RUNTIME_DIR=" + runtimeDir + " and no HEXLUME_PIPE_DIR";
        return runtimeDir + "/hexlume";
    }
    rule = order + "; here neither variable is set";
    return "/tmp/hexlume-" + std::to_string(geteuid());
}

// A connection that is closed at once; the host drops it as an empty one.
bool takesConnections(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    timeval limit{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN;
    close(fd);
    return connected;
}

}  // namespace

HostProbe probeHost() {
    HostProbe probe;
    const std::string folder = pipeFolder(probe.folderRule);
    probe.path = folder + kHostPipe;
    // The host's own pipe names below the folder are longer than this one;
    // a host that cannot make them serves nothing.
    if (folder.size() > kRoomyFolder) {
        probe.folderRule += "; a folder of more than " + std::to_string(kRoomyFolder) +
                            " characters leaves a host's pipe names too little of the 107 "
                            "bytes a socket path holds";
    }
    if (probe.path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        probe.state = HostProbe::TooLong;
        return probe;
    }
    struct stat info {};
    if (stat(probe.path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        probe.state = HostProbe::Nothing;
        return probe;
    }
    probe.state = takesConnections(probe.path) ? HostProbe::Listening : HostProbe::Stale;
    return probe;
}

}  // namespace sdk::cli
