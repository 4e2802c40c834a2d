/*
 * Runs two jobs that start from a recording file: drawing it into an SVG, and serving its replay
 * until interrupted is set. Both load the file first and return 1 with a message on stderr when
 * loading, writing or starting the server fails, else 0. In serveReplay() the rig tells the server
 * of changes through an observer that refers to the server.
 */
#include "hostsim/web/rig_app.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "hostsim/web/animated_svg.h"
#include "hostsim/web/replay_rig.h"
#include "hostsim/web/web_server.h"

namespace sdk::hostsim::web {

int renderRecording(const std::string& recordingPath, const std::string& svgPath) {
    Recording recording;
    std::string error;
    if (!loadRecording(recordingPath, recording, error)) {
        std::cerr << "hexlume-hostsim: " << error << "\n";
        return 1;
    }
    std::ofstream out(svgPath, std::ios::binary | std::ios::trunc);
    out << animatedSvg(recording);
    // Closing first writes out what is still buffered, so the one test below covers a failed open,
    // write or close.
    out.close();
    if (!out) {
        std::cerr << "hexlume-hostsim: cannot write " << svgPath << "\n";
        return 1;
    }
    std::cout << "render: wrote " << svgPath << " (" << recording.frames.size() << " frames)\n";
    return 0;
}

int serveReplay(const std::string& recordingPath, const WebAddress& address,
                const std::string& token, const std::atomic<bool>& interrupted) {
    Recording recording;
    std::string error;
    if (!loadRecording(recordingPath, recording, error)) {
        std::cerr << "hexlume-hostsim: " << error << "\n";
        return 1;
    }
    // Counted now, because the recording is moved into the rig next.
    const size_t frames = recording.frames.size();
    // Declared before the server, so that it is destroyed after the server that is given it.
    ReplayRig rig(std::move(recording));
    WebServer server(rig, token);
    rig.setObserver([&server] { server.changed(); });
    if (!server.start(address, error)) {
        std::cerr << "hexlume-hostsim: " << error << "\n";
        return 1;
    }
    std::cout << "hexlume-hostsim: replaying " << recordingPath << " (" << frames
              << " frames), web rig at " << server.url() << std::endl;
    while (!interrupted)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.setObserver({});
    server.stop();
    std::cout << "hexlume-hostsim: stopped" << std::endl;
    return 0;
}

}  // namespace sdk::hostsim::web
