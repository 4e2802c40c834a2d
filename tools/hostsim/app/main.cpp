// hexlume-hostsim: a lighting host service to run from the command line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/command_parser.h"
#include "hostsim/command_runner.h"
#include "hostsim/host.h"
#include "hostsim/live_view.h"
#include "hostsim/profile.h"
#include "hostsim/svg_snapshot.h"
#include "hostsim/web/access_token.h"
#include "hostsim/web/recorder.h"
#include "hostsim/web/rig_app.h"
#include "hostsim/web/web_server.h"

namespace {

using namespace sdk::hostsim;

// Ends in a blank line because --help prints the list of commands right after it. The snapshot
// command is not in that list by itself; parseOptions hands its line to commandHelp.
const char* const kUsage =
    "Usage: hexlume-hostsim [options]\n"
    "\n"
    "A stand-in for the lighting host service: serves the host's well-known pipes\n"
    "and every client's own pipes, answers all methods from a device profile, sends\n"
    "key and device notifications and injects faults on command. Runs until\n"
    "interrupted (Ctrl-C, SIGTERM) or told to quit; closes its pipes on the way out.\n"
    "\n"
    "Options:\n"
    "  --protocol-version <n>  protocol version in the handshake reply (default 16)\n"
    "  --version-text <text>   host version text in the handshake reply (default 4.2.17)\n"
    "  --breaking-changes      answer \"breakingChanges\": true (default false)\n"
    "  --profile <file>        device profile, JSON (default: the built-in one:\n"
    "                          a 104-key keyboard, a mouse, an LED controller with\n"
    "                          fans and strips); format in docs/hostsim.md\n"
    "  --lenient               read a profile with members it does not know, with a\n"
    "                          warning for each (default: such a profile is refused)\n"
    "  --dump-profile          print the profile in use as JSON and exit\n"
    "  --script <file>         run the commands in <file> once serving; may be given\n"
    "                          more than once, run in order, before stdin\n"
    "  --no-stdin              read no commands from stdin\n"
    "  --verbose               print every client id and request received\n"
    "  --live                  draw the keyboard's colors at the top of the terminal,\n"
    "                          redrawn as they change (needs a color terminal)\n"
    "  --snapshot <file>       at exit, write a picture of every device's colors as\n"
    "                          SVG; the command 'snapshot <file>' writes one at once\n"
    "  --web [ADDR:]PORT       serve the web rig: the devices live in a browser,\n"
    "                          with keys to press and devices to unplug; on\n"
    "                          127.0.0.1 unless ADDR says otherwise (the page\n"
    "                          sends key presses: keep it off the network); port 0\n"
    "                          picks a free one; the address to open is printed,\n"
    "                          with the run's access token in it\n"
    "  --web-token <text>      the web rig's access token, 16 to 128 letters,\n"
    "                          digits or - _ . ~ (default: $HEXLUME_WEB_TOKEN, which\n"
    "                          other users cannot read as they can a command line;\n"
    "                          else a random one each run)\n"
    "  --record <file>         write every change of the lit colors and every\n"
    "                          notification to <file>, as JSON lines\n"
    "  --replay <file>         serve a recording to the web rig (play, pause, step)\n"
    "                          instead of running a host; --web sets the address\n"
    "  --render <file> --svg <out>  write a recording as an animated SVG and exit\n"
    "  -h, --help              this text\n"
    "\n"
    "On POSIX the pipes are Unix sockets below $HEXLUME_PIPE_DIR, else\n"
    "$XDG_RUNTIME_DIR/hexlume, else /tmp/hexlume-<uid>.\n"
    "\n";

// Set by the signal handler and never cleared here. The command gate and the replay server get a
// reference to it, and the script and stdin loops look at it before each line.
std::atomic<bool> gInterrupted{false};

// Only sets the flag: a signal can arrive in the middle of any call, where printing or taking a
// lock could hang. The loops notice it and main does the real shutdown.
extern "C" void onSignal(int) {
    gInterrupted = true;
}

// What the command line asks for. Settings that no option touches keep the defaults of
// HostSettings. Once parseOptions has returned -1, renderPath and svgPath are either both set or
// both empty.
struct Options {
    HostSettings settings;
    std::vector<std::string> scripts;
    bool readStdin = true;
    bool verbose = false;
    bool dumpProfile = false;
    bool live = false;
    std::string snapshotPath;
    bool web = false;
    sdk::hostsim::web::WebAddress webAddress;
    std::string webToken;
    std::string recordPath;
    std::string replayPath;
    std::string renderPath;
    std::string svgPath;
};

// -1 to go on; otherwise the exit code.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only tells whether another argument follows, not what it looks like: "--snapshot --live"
        // takes "--live" as the file name.
        const bool hasValue = i + 1 < argc;
        auto needsValue = [&] {
            std::cerr << "hexlume-hostsim: " << arg << " needs a value (see --help)\n";
            return 2;
        };
        if (arg == "-h" || arg == "--help") {
            // Help wins as soon as it is reached, but a mistake further left has already ended the
            // run with 2.
            std::cout << kUsage
                      << commandHelp(
                             "  snapshot <file>         write every device's colors now, as SVG\n");
            return 0;
        } else if (arg == "--protocol-version") {
            if (!hasValue)
                return needsValue();
            const std::string text = argv[++i];
            char* end = nullptr;
            const long version = std::strtol(text.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so "16x" leaves end at the x and
            // is refused. Empty text leaves end at the terminator like a good number, hence the
            // check of its own. A number too large for a long comes back as the largest one, which
            // the upper limit catches.
            if (text.empty() || *end != '\0' || version < 0 || version > 1000000) {
                std::cerr << "hexlume-hostsim: bad protocol version '" << text << "'\n";
                return 2;
            }
            options.settings.protocolVersion = static_cast<int>(version);
        } else if (arg == "--version-text") {
            if (!hasValue)
                return needsValue();
            options.settings.versionText = argv[++i];
        } else if (arg == "--breaking-changes") {
            options.settings.breakingChanges = true;
        } else if (arg == "--profile") {
            if (!hasValue)
                return needsValue();
            options.settings.profilePath = argv[++i];
        } else if (arg == "--lenient") {
            options.settings.lenientProfile = true;
        } else if (arg == "--dump-profile") {
            options.dumpProfile = true;
        } else if (arg == "--script") {
            if (!hasValue)
                return needsValue();
            // Collected in order, while the other options that take a value keep only the last one
            // given.
            options.scripts.push_back(argv[++i]);
        } else if (arg == "--no-stdin") {
            options.readStdin = false;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--live") {
            options.live = true;
        } else if (arg == "--snapshot") {
            if (!hasValue)
                return needsValue();
            options.snapshotPath = argv[++i];
        } else if (arg == "--web") {
            if (!hasValue)
                return needsValue();
            std::string error;
            if (!sdk::hostsim::web::parseWebAddress(argv[++i], options.webAddress, error)) {
                std::cerr << "hexlume-hostsim: --web: " << error << "\n";
                return 2;
            }
            options.web = true;
        } else if (arg == "--web-token") {
            if (!hasValue)
                return needsValue();
            std::string error;
            options.webToken = argv[++i];
            if (!sdk::hostsim::web::acceptableToken(options.webToken, error)) {
                std::cerr << "hexlume-hostsim: --web-token: " << error << "\n";
                return 2;
            }
        } else if (arg == "--record" || arg == "--replay" || arg == "--render" || arg == "--svg") {
            if (!hasValue)
                return needsValue();
            // The four options differ only in where the path goes, so the reference picks the
            // member and one assignment serves them all.
            std::string& path = arg == "--record"   ? options.recordPath
                                : arg == "--replay" ? options.replayPath
                                : arg == "--render" ? options.renderPath
                                                    : options.svgPath;
            path = argv[++i];
        } else {
            std::cerr << "hexlume-hostsim: unknown option '" << arg << "' (see --help)\n";
            return 2;
        }
    }
    // Other users see a command line, not the environment.
    const char* tokenVariable = std::getenv("HEXLUME_WEB_TOKEN");
    // The command line wins over the environment, and a variable that is set but empty counts as
    // not set. The token from here passes the same check as the one from --web-token.
    if (options.webToken.empty() && tokenVariable && *tokenVariable) {
        std::string error;
        options.webToken = tokenVariable;
        if (!sdk::hostsim::web::acceptableToken(options.webToken, error)) {
            std::cerr << "hexlume-hostsim: HEXLUME_WEB_TOKEN: " << error << "\n";
            return 2;
        }
    }
    // Made even without --web, since a replay is served with this token too.
    if (options.webToken.empty())
        options.webToken = sdk::hostsim::web::newAccessToken();
    // The two differ only when exactly one path is given; both or neither pass.
    if (options.renderPath.empty() != options.svgPath.empty()) {
        std::cerr << "hexlume-hostsim: --render and --svg go together\n";
        return 2;
    }
    return -1;
}

// Lines from stdin, read on a thread of their own so that a signal is
// noticed while nobody types.
class StdinLines {
  public:
    // The thread is detached and keeps using this object, so the object must live until the
    // process ends. main sees to that by leaving through _Exit, which destroys nothing. At the end
    // of the input the thread simply ends, and the host goes on serving.
    void start() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
        }).detach();
    }
    // Never waits for input: false means that no line is there yet, or that none will come any
    // more, and the caller cannot tell which.
    bool next(std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.empty())
            return false;
        line = std::move(lines_.front());
        lines_.pop_front();
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

// Measured anew on each call. The live view gets the function itself besides a first size, so it
// can ask again later.
TerminalSize currentTerminalSize() {
    return usableTerminalSize(terminalSize(), std::getenv("COLUMNS"), std::getenv("LINES"));
}

// A failure is only printed; neither a command nor the shutdown stops over a picture that could
// not be written.
void writeSnapshot(const Host& host, const std::string& path) {
    std::string error;
    if (writeSvgSnapshot(host, path, error)) {
        std::cout << "snapshot: wrote " << path << "\n";
    } else {
        std::cerr << "snapshot: " << error << "\n";
    }
}

// "snapshot <file>"; false when the line is another command.
bool runSnapshotLine(const Host& host, const std::string& line, const std::string& where) {
    const size_t start = line.find_first_not_of(" \t");
    // The word must end after its eight letters, so "snapshots a.svg" is left to the command
    // parser. The '\r' is accepted as an end for lines from files with Windows line ends.
    if (start == std::string::npos || line.compare(start, 8, "snapshot") != 0 ||
        (line.size() > start + 8 && line[start + 8] != ' ' && line[start + 8] != '\t' &&
         line[start + 8] != '\r')) {
        return false;
    }
    const size_t first = line.find_first_not_of(" \t", start + 8);
    // The name runs to the last character that is not blank, so it may hold spaces itself. In
    // "snapshot a.svg" first is 9 and last is 13, which gives the 5 characters of "a.svg".
    const size_t last = line.find_last_not_of(" \t\r");
    // The second test is for "snapshot \r": the search from the front stops at the '\r', index 9,
    // while the one from the back skips it and ends at the t, index 7.
    if (first == std::string::npos || first > last) {
        std::cerr << where << ": snapshot: file missing\n";
        return true;
    }
    writeSnapshot(host, line.substr(first, last - first + 1));
    return true;
}

// The console and the web rig run their commands one at a time.
sdk::hostsim::web::CommandGate* gGate = nullptr;

// Runs one line; false when it asked to quit.
bool runLine(Host& host, const std::string& line, const std::string& where) {
    // Tried before the parser, because snapshot is a command of this program and does not go
    // through the gate.
    if (runSnapshotLine(host, line, where)) {
        std::cout.flush();
        return true;
    }
    const ParsedCommand parsed = parseCommand(line);
    if (!parsed.error.empty()) {
        // A bad line is reported with its place and then skipped; it ends neither the script nor
        // the run.
        std::cerr << where << ": " << parsed.error << "\n";
        return true;
    }
    // Neither an error nor a command: the line held nothing to run.
    if (!parsed.command)
        return true;
    std::cout.flush();
    std::string report;
    // The gate fills report instead of printing, so the text comes out here in one piece after the
    // command is done. gGate must be set by then, which main does before the first script or stdin
    // line.
    const bool goOn = gGate->run(*parsed.command, report) == CommandOutcome::Continue;
    std::cout << report;
    std::cout.flush();
    return goOn;
}

bool runScript(Host& host, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "hexlume-hostsim: cannot read script " << path << "\n";
        // An unreadable script is skipped and the run goes on; false is kept for a command that
        // asked to quit.
        return true;
    }
    std::string line;
    int number = 0;
    while (!gInterrupted && std::getline(in, line)) {
        ++number;
        // The place reads like "demo.txt:3", counted from 1 with blank lines included.
        if (!runLine(host, line, path + ":" + std::to_string(number)))
            return false;
    }
    // Also reached after an interrupt, which the caller has to check for by itself.
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int exitCode = parseOptions(argc, argv, options);
    if (exitCode >= 0)
        return exitCode;

    // Needs no running host, so it comes before any pipe is opened.
    if (options.dumpProfile) {
        if (options.settings.profilePath.empty()) {
            std::cout << profileText(defaultDeviceModel()) << "\n";
            return 0;
        }
        const ProfileResult loaded =
            loadProfileFile(options.settings.profilePath, options.settings.lenientProfile);
        if (!loaded.model) {
            std::cerr << "hexlume-hostsim: " << loaded.error << "\n";
            return 1;
        }
        // Warnings go to stderr, so that stdout holds nothing but the JSON and can be sent to a
        // file.
        for (const std::string& warning : loaded.warnings)
            std::cerr << "hexlume-hostsim: warning: " << warning << "\n";
        std::cout << profileText(*loaded.model) << "\n";
        return 0;
    }

    // Runs before the signal handlers are set, so Ctrl-C ends a long render in the usual way.
    // parseOptions has made sure that svgPath is set too.
    if (!options.renderPath.empty())
        return sdk::hostsim::web::renderRecording(options.renderPath, options.svgPath);

    // From here on an interrupt only sets the flag, so whatever runs next has to watch it.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    if (!options.replayPath.empty()) {
        const int code = sdk::hostsim::web::serveReplay(options.replayPath, options.webAddress,
                                                        options.webToken, gInterrupted);
        // _Exit does not flush the C++ streams, so what is still buffered would be lost without
        // this.
        std::cout.flush();
        std::_Exit(code);
    }

    // Declared before the gate, the views, the recorder and the rig because they refer to it; on
    // an early return they are destroyed first and the host last.
    Host host(options.settings);
    sdk::hostsim::web::CommandGate gate(host, gInterrupted);
    gGate = &gate;
    std::unique_ptr<LiveView> liveView;
    if (options.live)
        liveView = std::make_unique<LiveView>(host, stdout);
    std::unique_ptr<sdk::hostsim::web::Recorder> recorder;
    if (!options.recordPath.empty()) {
        recorder = std::make_unique<sdk::hostsim::web::Recorder>(host);
        std::string error;
        // Opened before the host starts, so a path that cannot be written ends the run before any
        // client is served.
        if (!recorder->open(options.recordPath, error)) {
            std::cerr << "hexlume-hostsim: --record: " << error << "\n";
            return 1;
        }
        host.setNotificationObserver([r = recorder.get()](const std::string& text, int clients) {
            r->notified(text, clients);
        });
    }
    sdk::hostsim::web::LiveRig rig(host, gate);
    std::unique_ptr<sdk::hostsim::web::WebServer> web;
    if (options.web)
        web = std::make_unique<sdk::hostsim::web::WebServer>(rig, options.webToken);
    // The raw pointers are null for the parts that were not asked for, hence the tests. The
    // objects belong to main, so the host must be stopped before they go away. Set before start(),
    // so the observer is in place from the first change on.
    host.setStateObserver([view = liveView.get(), r = recorder.get(), w = web.get()] {
        if (r)
            r->changed();
        if (view)
            view->changed();
        if (w)
            w->changed();
    });
    if (options.verbose) {
        host.log().setClientIdListener([](const RecordedClientId& r) {
            std::cout << "client id '" << r.clientId << "' (process " << r.peerProcessId << ") -> "
                      << (r.pipeName.empty() ? "(no name)" : r.pipeName) << std::endl;
        });
        host.log().setRequestListener([](const RecordedRequest& r) {
            std::cout << "client " << r.client << ": " << r.text << std::endl;
        });
    }
    if (!host.start()) {
        std::cerr << "hexlume-hostsim: " << host.lastError() << "\n";
        return 1;
    }
    for (const std::string& warning : host.profileWarnings())
        std::cerr << "hexlume-hostsim: warning: " << warning << "\n";
    // Only after a successful start(), so a host that fails to start never begins a recording.
    if (recorder)
        recorder->begin();
    if (web) {
        std::string error;
        if (!web->start(options.webAddress, error)) {
            std::cerr << "hexlume-hostsim: --web: " << error << "\n";
            // The host is already serving here and its observers point to objects that this return
            // destroys, so it has to stop first.
            host.stop();
            return 1;
        }
        // Printed only after the start, as port 0 gets its real number there.
        std::cout << "hexlume-hostsim: web rig at " << web->url() << std::endl;
    }
    std::cout << "hexlume-hostsim: serving, protocol " << options.settings.protocolVersion
              << "; type commands, or Ctrl-C to stop" << std::endl;
    if (liveView) {
        std::string reason = "standard output is not a color terminal";
        // When prepareColorTerminal says no, start() is not called and the reason above is the one
        // printed. The host runs on without the view either way.
        if (!prepareColorTerminal() ||
            !liveView->start(currentTerminalSize(), reason, currentTerminalSize))
            std::cout << "hexlume-hostsim: no live view: " << reason << std::endl;
    }

    bool goOn = true;
    for (const std::string& script : options.scripts) {
        // A quit in one script skips the scripts after it, and stdin as well, since goOn stays
        // false.
        if (!goOn || gInterrupted)
            break;
        goOn = runScript(host, script);
    }
    StdinLines input;
    if (options.readStdin && goOn)
        input.start();
    int stdinLine = 0;
    while (goOn && !gInterrupted) {
        std::string line;
        if (input.next(line)) {
            // Counts the lines taken from the queue, so a mistake in the third line is reported as
            // "stdin:3".
            goOn = runLine(host, line, "stdin:" + std::to_string(++stdinLine));
        } else {
            // Bounds how long a signal or a typed line goes unnoticed to about 20 ms, without
            // keeping a core busy. With --no-stdin the queue stays empty and this loop just waits
            // for the interrupt.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The view stops first, so that the messages from here on are printed after it has ended.
    if (liveView)
        liveView->stop();
    if (web)
        web->stop();
    // Taken while the host still runs, so the picture shows the colors from before the shutdown.
    if (!options.snapshotPath.empty())
        writeSnapshot(host, options.snapshotPath);
    host.stop();
    // Closed after the host has stopped, so that changes made during the shutdown still find an
    // open recorder.
    if (recorder && !recorder->close())
        std::cerr << "hexlume-hostsim: --record: a write failed\n";
    std::cout << "hexlume-hostsim: stopped" << std::endl;
    // The stdin thread may still sit in a read: leave without joining it.
    std::cout.flush();
    std::_Exit(0);
}
