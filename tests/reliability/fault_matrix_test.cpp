// Every fault the host simulator can inject, against every export family:
// the documented answer, within its time bound, no crash, and a handshake
// afterwards that brings the family back. One test per fault (a row of the
// table); its cells run one after another in the row's process, each on a
// fresh connection, except that the two client-id rows share one refused
// reconnection. The rows print as one table: all at the end when run
// directly, and one file per row in $HEXLUME_MATRIX_DIR for the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client_state.h"
#include "hexlume.h"
#include "hostsim/host.h"
#include "reliability/matrix_exports.h"
#include "support/pipe_test_env.h"

namespace sdk::test {
namespace {

using hostsim::FaultKind;
using hostsim::FaultRule;
using Clock = std::chrono::steady_clock;

enum class Answer {
    Normal,   // the host's real reply arrives
    Garbage,  // a reply, but not JSON
    Lost,     // no reply; the connection stays up
    Broken,   // no reply, and the connection is gone
    Dead,     // the host went away before the call
    Refused,  // the handshake could not reconnect
};

struct Fault {
    const char* name;
    FaultKind kind;  // for the reply faults
    int delayMs;
    int count;
    Answer answer;
    double minSeconds;  // bounds of a call whose reply the fault hits
    double maxSeconds;
    bool slow;  // a few seconds per call: representatives only
};

// "Immediately" leaves room for a loaded machine and sanitizers; silent
// hosts get the 5000 ms read time-out plus a margin (two of them for the
// handshake's resend).
constexpr double kPrompt = 2.5;
constexpr double kSilentMin = 4.5;
constexpr double kSilentMax = 12.0;
constexpr int kForever = hostsim::kForever;

const Fault kFaults[] = {
    {"late", FaultKind::Delay, 300, 1, Answer::Normal, 0.29, kPrompt, false},
    {"late past time-out", FaultKind::Delay, 5500, 1, Answer::Broken, kSilentMin, kSilentMax, true},
    {"dropped", FaultKind::Drop, 0, kForever, Answer::Broken, kSilentMin, kSilentMax, true},
    {"non-JSON", FaultKind::NonJson, 0, 1, Answer::Garbage, 0, kPrompt, false},
    {"empty", FaultKind::EmptyPayload, 0, 1, Answer::Lost, 0, kPrompt, false},
    {"zero byte", FaultKind::ZeroByteOnly, 0, 1, Answer::Garbage, 0, kPrompt, false},
    {"huge length", FaultKind::HugeLength, 0, 1, Answer::Broken, 0, kPrompt, false},
    {"closed pipes", FaultKind::ClosePipes, 0, 1, Answer::Broken, 0, kPrompt, false},
    {"closed _callback", FaultKind::CloseCallback, 0, 1, Answer::Normal, 0, kPrompt, false},
    {"refused client id", FaultKind::ClientIdZeroByte, 0, 1, Answer::Refused, 0, kPrompt, false},
    {"unanswered client id", FaultKind::ClientIdSilent, 0, 1, Answer::Refused, kSilentMin,
     kSilentMax, false},
    {"restart", FaultKind::Drop, 0, 0, Answer::Dead, 0, kPrompt, false},
};

Expect expected(const ExportCase& e, const Fault& fault) {
    const Expect normal{true, ErrSuccess, e.handshake ? "v16" : ""};
    const Expect noReply{false, ErrHostUnreachable, {}};
    if (e.method == nullptr && fault.answer != Answer::Refused) {
        return normal;  // nothing is sent, so nothing can go wrong
    }
    switch (fault.answer) {
        case Answer::Normal:
            return normal;
        case Answer::Garbage:
            return e.garbage;
        case Answer::Lost:
            return noReply;
        case Answer::Broken:
            // The handshake replaces a broken connection and sends once more,
            // which a host that drops everything does not answer either.
            return e.handshake && fault.count != kForever ? normal : noReply;
        case Answer::Dead:
            return e.handshake ? normal : noReply;
        case Answer::Refused:
            return e.handshake ? noReply : Expect{false, e.refusedError, {}};
    }
    return normal;
}

struct Bound {
    double minSeconds;
    double maxSeconds;
};

Bound bound(const ExportCase& e, const Fault& fault) {
    if (e.method == nullptr || fault.answer == Answer::Refused || fault.answer == Answer::Dead) {
        return {0, kPrompt};  // the refused reconnection itself is timed apart
    }
    if (e.handshake && fault.kind == FaultKind::Drop) {
        return {2 * kSilentMin, kSilentMax + 1};
    }
    return {fault.minSeconds, fault.maxSeconds};
}

std::string describe(const Outcome& o) {
    return std::string(o.success ? "success" : "failure") + " with error " +
           std::to_string(o.error) + (o.note.empty() ? "" : " (" + o.note + ")");
}

std::string describe(const Expect& e) {
    return describe(Outcome{e.success, e.error, e.note});
}

bool matches(const Outcome& o, const Expect& e) {
    return o.success == e.success && o.error == e.error && (e.note.empty() || o.note == e.note);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Cell {
    bool ok = true;
    double slowest = 0;
};

// Rows run in this process, for the table at its end.
std::mutex tableMutex;
std::map<int, std::string> tableRows;

std::string pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

constexpr std::size_t kFirstColumn = 22;
constexpr std::size_t kColumn = 15;

std::string tableHeader() {
    std::string line = pad("fault \\ family", kFirstColumn);
    for (const Family& family : matrixFamilies()) {
        line += pad(family.name, kColumn);
    }
    return line;
}

class FaultMatrix : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { ASSERT_TRUE(host.start()) << host.lastError(); }

    const Fault& fault() const { return kFaults[GetParam()]; }

    void ensureHealthy() {
        if (connectionAlive() && clientState().serverProtocolVersion.load() == 16) {
            return;
        }
        HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess) << "the host does not take a handshake";
    }

    // A new host run and a new connection, so no cell inherits another's
    // state (a closed "_callback", a running channel).
    void freshConnection() {
        host.faults().clear();
        ASSERT_TRUE(host.restart()) << host.lastError();
        HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
    }

    void check(Cell& cell, const ExportCase& e, const Outcome& got, double seconds,
               const Bound& limits) {
        const Expect want = expected(e, fault());
        if (!matches(got, want)) {
            cell.ok = false;
            ADD_FAILURE() << e.name << ": " << describe(got) << " instead of " << describe(want);
        }
        if (seconds < limits.minSeconds || seconds > limits.maxSeconds) {
            cell.ok = false;
            ADD_FAILURE() << e.name << ": answered after " << seconds << " s, not within "
                          << limits.minSeconds << " to " << limits.maxSeconds << " s";
        }
        cell.slowest = std::max(cell.slowest, seconds);
    }

    // A closed "_callback" breaks a connection only where the notification
    // channel runs; elsewhere calls go on.
    void checkCallbackChannel(Cell& cell, const ExportCase& e) {
        bool channel = false;
        {
            std::lock_guard<std::recursive_mutex> lock(clientState().connectionMutex);
            channel =
                clientState().connection && clientState().connection->hasNotificationHandler();
        }
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (channel && connectionAlive() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (connectionAlive() == channel) {
            cell.ok = false;
            ADD_FAILURE() << e.name << ": after the closed _callback the connection is "
                          << (channel ? "still up with its channel running" : "down");
        }
    }

    void runReplyFault(Cell& cell, const ExportCase& e) {
        ensureHealthy();
        e.prepare();
        if (fault().answer == Answer::Dead) {
            ASSERT_TRUE(host.restart()) << host.lastError();
        } else if (e.method != nullptr) {
            host.faults().add(FaultRule{fault().kind, fault().delayMs, 0, e.method, fault().count});
        }
        const auto start = Clock::now();
        const Outcome got = e.run();
        const double seconds = secondsSince(start);
        host.faults().clear();
        check(cell, e, got, seconds, bound(e, fault()));
        if (fault().kind == FaultKind::CloseCallback && fault().answer == Answer::Normal) {
            checkCallbackChannel(cell, e);
        }
    }

    // The connection dies and the handshake cannot replace it; then every
    // export of every family fails by its own checks. One refused
    // reconnection serves the whole row, its time going to the handshake.
    void runRefusedReconnection(std::vector<Cell>& cells) {
        const std::vector<Family>& families = matrixFamilies();
        freshConnection();
        for (const Family& family : families) {
            for (const ExportCase& e : family.exports) {
                e.prepare();
            }
        }
        ASSERT_TRUE(host.restart()) << host.lastError();
        host.faults().add(FaultRule{fault().kind, 0, 0, "", 1});
        const auto start = Clock::now();
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        const double seconds = secondsSince(start);
        for (std::size_t f = 0; f < families.size(); ++f) {
            SCOPED_TRACE(std::string(fault().name) + " x " + families[f].name);
            for (const ExportCase& e : families[f].exports) {
                if (e.handshake) {
                    const Outcome refused{details.serverVersion != nullptr, HexlumeGetLastError(),
                                          "v" + std::to_string(details.serverProtocolVersion)};
                    check(cells[f], e, refused, seconds, {fault().minSeconds, fault().maxSeconds});
                    continue;
                }
                const auto each = Clock::now();
                const Outcome got = e.run();
                check(cells[f], e, got, secondsSince(each), bound(e, fault()));
            }
        }
        host.faults().clear();
    }

    // With the fault gone, one handshake brings every export of the family
    // back to its normal answer.
    void checkRecovery(Cell& cell, const Family& family) {
        host.faults().clear();
        const auto start = Clock::now();
        HexlumePerformProtocolHandshake();
        if (HexlumeGetLastError() != ErrSuccess || secondsSince(start) > kPrompt ||
            clientState().serverProtocolVersion.load() != 16) {
            cell.ok = false;
            ADD_FAILURE() << family.name << ": the handshake after the fault did not recover";
            return;
        }
        // A client that gave up on a late reply is dropped by the host only
        // when that reply fails to go out; until then it may hold control.
        waitUntilOneClientLeft();
        for (const ExportCase& e : family.exports) {
            e.prepare();
            const Outcome got = e.run();
            const Expect want{true, ErrSuccess, e.handshake ? "v16" : ""};
            if (!matches(got, want)) {
                cell.ok = false;
                ADD_FAILURE() << e.name << " after recovery: " << describe(got);
            }
        }
        if (std::string(family.name) == "notifications" && !keyPressArrives(host)) {
            cell.ok = false;
            ADD_FAILURE() << "no key press reaches a callback after recovery";
        }
    }

    void waitUntilOneClientLeft() {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            int open = 0;
            for (const hostsim::ClientStatus& client : host.clients()) {
                open += client.requestsOpen ? 1 : 0;
            }
            if (open <= 1 || Clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    Cell runCell(const Family& family) {
        Cell cell;
        freshConnection();
        for (const ExportCase& e : family.exports) {
            runReplyFault(cell, e);
            if (fault().slow) {
                break;  // the representative stands for the family
            }
        }
        checkRecovery(cell, family);
        return cell;
    }

    void publish(const std::string& row) {
        std::printf("%s\n%s\n", tableHeader().c_str(), row.c_str());
        {
            std::lock_guard<std::mutex> lock(tableMutex);
            tableRows[GetParam()] = row;
        }
        if (const char* folder = std::getenv("HEXLUME_MATRIX_DIR")) {
            char name[24];
            std::snprintf(name, sizeof name, "/%02d.txt", GetParam() + 1);
            std::ofstream(std::string(folder) + "/00.txt") << tableHeader() << "\n";
            std::ofstream(std::string(folder) + name) << row << "\n";
        }
    }

    PipeTestEnv pipes;  // before the host: it names the socket folder
    hostsim::Host host;
};

TEST_P(FaultMatrix, EveryFamily) {
    const std::vector<Family>& families = matrixFamilies();
    std::vector<Cell> cells(families.size());
    if (fault().answer == Answer::Refused) {
        runRefusedReconnection(cells);
        for (std::size_t f = 0; f < families.size(); ++f) {
            SCOPED_TRACE(std::string(fault().name) + " x " + families[f].name + ", recovery");
            checkRecovery(cells[f], families[f]);
        }
    } else {
        for (std::size_t f = 0; f < families.size(); ++f) {
            SCOPED_TRACE(std::string(fault().name) + " x " + families[f].name);
            cells[f] = runCell(families[f]);
        }
    }
    std::string row = pad(fault().name, kFirstColumn);
    for (std::size_t f = 0; f < families.size(); ++f) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %.1fs", cells[f].ok ? "ok" : "FAIL", cells[f].slowest);
        row += pad(text, kColumn);
    }
    const std::string completions = asyncCompletionProblems();
    EXPECT_EQ(completions, "");
    publish(row);
}

std::string rowName(const ::testing::TestParamInfo<int>& info) {
    std::string name;
    for (const char c : std::string(kFaults[info.param].name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix,
                         ::testing::Range(0, static_cast<int>(sizeof kFaults / sizeof kFaults[0])),
                         rowName);

// Prints the rows of this process as one table when it ends.
class TablePrinter : public ::testing::Environment {
  public:
    void TearDown() override {
        std::lock_guard<std::mutex> lock(tableMutex);
        if (tableRows.size() < 2) {
            return;  // a single row printed itself
        }
        std::printf("\n%s\n", tableHeader().c_str());
        for (const auto& row : tableRows) {
            std::printf("%s\n", row.second.c_str());
        }
    }
};

[[maybe_unused]] const auto* const kTablePrinter =
    ::testing::AddGlobalTestEnvironment(new TablePrinter);

}  // namespace
}  // namespace sdk::test
