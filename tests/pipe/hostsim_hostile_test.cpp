// The host simulator under hostile clients: whatever an attacker holds open
// or writes, a normal client is served within a second during and after the
// attack, the host gives back its descriptors and threads once the attacker
// has gone, and it does not spin meanwhile.
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "hostsim_test_client.h"
#include "support/process_usage.h"
#include "transport/pipe_os.h"
#include "transport/rpc_connection.h"

namespace sdk::hostsim::test {
namespace {

using sdk::test::ProcessUsage;
using sdk::test::processUsage;

// What an attack holds open until it ends.
struct Attacker {
    std::vector<std::unique_ptr<PipeEnd>> ends;

    // Opens up to `count` client ends of `name`; how many opened.
    int open(const std::wstring& name, PipeAccess access, int count) {
        int opened = 0;
        for (int i = 0; i < count; ++i) {
            auto end = std::make_unique<PipeEnd>();
            if (end->openClient(name, access, 200) != 0)
                continue;
            ends.push_back(std::move(end));
            ++opened;
        }
        return opened;
    }
    int openWellKnown(const wchar_t* suffix, int count) {
        const PipeAccess access =
            std::wstring(suffix) == L"_in" ? PipeAccess::Write : PipeAccess::Read;
        return open(wellKnownPipeBase() + suffix, access, count);
    }
    // Each of the last `count` ends gets `bytes`.
    void write(int count, const std::vector<uint8_t>& bytes) {
        for (size_t i = ends.size() - static_cast<size_t>(count); i < ends.size(); ++i) {
            size_t moved = 0;
            ends[i]->writeExact(bytes.data(), bytes.size(), 1000, moved);
        }
    }
    // A session whose three pipes are open; its request end, or null.
    PipeEnd* openSession() {
        const std::wstring name = requestClientPipeName(":pid:attacker");
        if (name.empty())
            return nullptr;
        if (open(name + L"_out", PipeAccess::Read, 1) + open(name + L"_in", PipeAccess::Write, 1) +
                open(name + L"_callback", PipeAccess::Read, 1) !=
            3) {
            return nullptr;
        }
        return ends[ends.size() - 2].get();
    }
    // Each of `count` new sessions gets `bytes` on its request pipe.
    int sessionsWriting(int count, const std::vector<uint8_t>& bytes) {
        int made = 0;
        for (int i = 0; i < count; ++i) {
            if (PipeEnd* requests = openSession()) {
                size_t moved = 0;
                requests->writeExact(bytes.data(), bytes.size(), 1000, moved);
                ++made;
            }
        }
        return made;
    }
};

std::vector<uint8_t> lengthField(uint32_t length) {
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

std::vector<uint8_t> garbage(size_t size) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

struct HostileCase {
    const char* name;
    // Opens the attack; returns how many connections it made.
    std::function<int(Attacker&)> attack;
    // False where the attack is to fill the session bound: a normal client
    // is then refused at once instead.
    bool servedDuring = true;
};

const HostileCase kCases[] = {
    {"only_out", [](Attacker& a) { return a.openWellKnown(L"_out", 600); }},
    {"only_in", [](Attacker& a) { return a.openWellKnown(L"_in", 600); }},
    {"half_length_field",
     [](Attacker& a) {
         const int opened = a.openWellKnown(L"_in", 40);
         a.write(opened, {0x10, 0x00});
         return opened + a.sessionsWriting(10, {0x10, 0x00});
     }},
    {"huge_length_fields",
     [](Attacker& a) {
         const int opened = a.openWellKnown(L"_in", 30);
         a.write(opened, lengthField(64u << 20));
         // Sessions from this process stop at 16, and the normal client
         // here needs one of them.
         return opened + a.sessionsWriting(12, lengthField(64u << 20));
     }},
    {"garbage",
     [](Attacker& a) {
         const int opened = a.openWellKnown(L"_in", 40);
         a.write(opened, garbage(256));
         return opened + a.sessionsWriting(10, garbage(256));
     }},
    {"idle_1000",
     [](Attacker& a) { return a.openWellKnown(L"_in", 500) + a.openWellKnown(L"_out", 500); }},
    {"sessions_over_bound",
     [](Attacker& a) {
         int made = 0;
         while (made < 100 && a.openSession())
             ++made;
         return made;
     },
     false},
};

// Milliseconds for a new client to connect and get an answer; -1 if none.
long long serveOnce() {
    const auto start = std::chrono::steady_clock::now();
    auto client = TestClient::connect(":pid:normal");
    if (!client || client->call(request("HexlumeGetDeviceCount")).get("result").asInt() != 3)
        return -1;
    return elapsedMs(start);
}

// Waits up to `timeoutMs` for `done`.
bool eventually(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void PrintTo(const HostileCase& attack, std::ostream* out) {
    *out << attack.name;
}

class HostsimHostile : public HostFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostsimHostile, NormalClientsAreServedAndNothingIsLeftBehind) {
    // A first client, so that what the library starts once is counted in.
    ASSERT_GE(serveOnce(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ProcessUsage before = processUsage();

    auto attacker = std::make_unique<Attacker>();
    const int connections = GetParam().attack(*attacker);
    ASSERT_GT(connections, 0) << "the attack reached nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const long long during = serveOnce();
    if (GetParam().servedDuring) {
        EXPECT_GE(during, 0) << "not served during the attack";
        EXPECT_LT(during, 1000);
    } else {
        EXPECT_LT(during, 0) << "served over the session bound";
        EXPECT_GT(host.connectionCounts().refusedSessions, 0u);
    }
    // Two threads retrying a failing accept at once would spend about 2000
    // ms of CPU here.
    const ProcessUsage idleStart = processUsage();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const ProcessUsage held = processUsage();
    EXPECT_LT(held.cpuMs - idleStart.cpuMs, 400);
    // Threads the host may run while attacked: one per waiting "_in" half
    // (at most 32), two per session, and a few.
    const size_t sessions = host.connectionCounts().sessions;
    EXPECT_LE(sessions, 64u);
    EXPECT_LE(held.threads, before.threads + 40 + 2 * static_cast<long>(sessions));

    attacker.reset();
    // Halves expire after 2 s; sessions whose client never came after 5 s.
    const long slack = 24;
    const bool released = eventually(
        [&] {
            const ProcessUsage now = processUsage();
            // Unknown counts (-1) pass; the thread count still holds.
            return now.descriptors <= before.descriptors + slack &&
                   now.threads <= before.threads + 4;
        },
        9000);
    const ProcessUsage after = processUsage();
    EXPECT_TRUE(released) << "descriptors " << before.descriptors << " -> " << after.descriptors
                          << ", threads " << before.threads << " -> " << after.threads;

    const long long afterMs = serveOnce();
    EXPECT_GE(afterMs, 0) << "not served after the attack";
    EXPECT_LT(afterMs, 1000);

    const ConnectionCounts counts = host.connectionCounts();
    std::printf(
        "[figures] %s: %d connections; held %ld descriptors (from %ld), %ld threads "
        "(from %ld), %ld KiB resident (from %ld), %lld ms CPU in 1 s; after: %ld "
        "descriptors, %ld threads; served in %lld ms during, %lld ms after; %llu expired, "
        "%llu displaced, %llu oversize ids, %llu sessions refused\n",
        GetParam().name, connections, held.descriptors, before.descriptors, held.threads,
        before.threads, held.residentKiB, before.residentKiB,
        static_cast<long long>(held.cpuMs - idleStart.cpuMs), after.descriptors, after.threads,
        during, afterMs, static_cast<unsigned long long>(counts.clientIds.expired),
        static_cast<unsigned long long>(counts.clientIds.displaced),
        static_cast<unsigned long long>(counts.clientIds.oversizeIds),
        static_cast<unsigned long long>(counts.refusedSessions));
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostsimHostile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sdk::hostsim::test
