// Subscription and ControlLease lifetimes against the simulator: a removed
// function is not called again, removal waits for a call running on another
// thread and not for one it is made from, and control lasts as long as a
// lease.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpp/recorder.h"
#include "hexlume.hpp"
#include "hostsim/host.h"
#include "support/pipe_test_env.h"

namespace hexlume::test {
namespace {

class CppLifetime : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(host.start()) << host.lastError();
        // Waits until the host runs, which is why the member is an optional and not built with the
        // fixture.
        client.emplace(Client::connect().value());
    }

    // One key press and its release, each sent to the one client.
    void pressAndRelease(const char* key) {
        EXPECT_EQ(host.sendKey(key, true), 1);
        EXPECT_EQ(host.sendKey(key, false), 1);
    }

    bool holdsControl() { return liveClient(host).holdsControl; }

    // Members are destroyed in reverse order: the client first, then the host it talks to, then
    // the pipe environment.
    sdk::test::PipeTestEnv pipes;
    sdk::hostsim::Host host;
    std::optional<Client> client;
};

TEST_F(CppLifetime, RemovedFunctionIsNotCalledAgainAndOthersGoOn) {
    // Declared before the subscriptions whose functions hold references to them, so they are
    // destroyed after those.
    Recorder<int> first, second, events;
    Subscription a = client->onKey([&](KeyEvent key) { first.add(key.vendorKey); });
    Subscription b = client->onKey([&](KeyEvent key) { second.add(key.vendorKey); });
    Subscription e = client->onEvent([&](const Event& event) {
        if (event.kind == Event::Kind::DeviceConnectionChanged) {
            events.add(event.device.connected ? 1 : 0);
        }
    });
    ASSERT_TRUE(a.status().ok());
    ASSERT_TRUE(e.status().ok());
    pressAndRelease("A");
    EXPECT_EQ(first.waitFor(2).size(), 2u);
    EXPECT_EQ(second.waitFor(2).size(), 2u);

    a.reset();
    EXPECT_FALSE(a.active());
    // The registration moves along with the object: `moved` now keeps the second function
    // attached, which the count of 4 below confirms.
    Subscription moved = std::move(b);
    EXPECT_FALSE(b.active());  // NOLINT: moved from on purpose
    pressAndRelease("A");
    // Waiting for the second function first shows that the keys were delivered, so an unchanged
    // count of 2 for the first one means something.
    EXPECT_EQ(second.waitFor(4).size(), 4u);
    EXPECT_EQ(first.items().size(), 2u);

    Recorder<int> witness;
    // Stays subscribed after `e` is gone. Its second item shows that the plug event arrived, so
    // `events` can then be checked for staying at one entry.
    Subscription w = client->onEvent([&](const Event&) { witness.add(1); });
    ASSERT_TRUE(host.unplug(1));
    EXPECT_EQ(events.waitFor(1), std::vector<int>{0});
    e.reset();
    ASSERT_TRUE(host.plug(1));
    EXPECT_EQ(witness.waitFor(2).size(), 2u);
    EXPECT_EQ(events.items(), std::vector<int>{0});
}

TEST_F(CppLifetime, RemovalWaitsForTheCallRunningOnAnotherThread) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::atomic<int> calls{0};
    Subscription slow = client->onKey([&](KeyEvent) {
        ++calls;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // The 5 s limit lets a failing test end instead of hanging with the handler stuck.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    });
    ASSERT_EQ(host.sendKey("A", true), 1);
    {
        // The removal may start only once the handler is running; earlier, reset would have no
        // call to wait for.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        slow.reset();
        removed = true;
    });
    // Gives the other thread time to get into reset. The handler cannot finish meanwhile, because
    // `release` is still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(removed.load()) << "reset returned while the function still ran";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    remover.join();
    EXPECT_TRUE(removed.load());
    // The key release must reach this new function, which shows that it was delivered while
    // `calls` stayed at 1.
    Recorder<int> witness;
    Subscription later = client->onKey([&](KeyEvent key) { witness.add(key.vendorKey); });
    ASSERT_EQ(host.sendKey("A", false), 1);
    EXPECT_EQ(witness.waitFor(1).size(), 1u);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(CppLifetime, FunctionMayRemoveItselfAndAddAnother) {
    Recorder<std::string> log;
    // Both are declared ahead of the handler because it assigns to them through references while
    // it runs.
    Subscription self;
    Subscription added;
    self = client->onKey([&](KeyEvent key) {
        log.add("self " + std::to_string(key.pressed));
        // The handler goes on using its captures after this, so the running function must outlive
        // its own removal.
        self.reset();  // must not wait for this very call
        added = client->onKey(
            [&](KeyEvent inner) { log.add("added " + std::to_string(inner.pressed)); });
        log.add("self returns");
    });
    // The press logs "self 1" and "self returns". The release then finds only the added function
    // and logs "added 0"; an "added 1" would mean that it was called for the press during which it
    // was added.
    pressAndRelease("A");
    // A function added during a delivery is called from the next one on.
    EXPECT_EQ(log.waitFor(3), (std::vector<std::string>{"self 1", "self returns", "added 0"}));
}

TEST_F(CppLifetime, ControlLastsAsLongAsALease) {
    ControlLease first = client->requestControl().value();
    ControlLease second = client->requestControl().value();
    EXPECT_TRUE(eventually([&] { return holdsControl(); }));
    {
        // Takes over the first lease and gives it up at the end of this block, leaving `second` as
        // the only one.
        ControlLease gone = std::move(first);
        EXPECT_FALSE(first.held());  // NOLINT: moved from on purpose
    }
    EXPECT_TRUE(holdsControl()) << "released while a lease remained";
    EXPECT_TRUE(second.release().ok());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(eventually([&] { return !holdsControl(); }));

    // Released from inside a handler, while another thread keeps calling.
    std::optional<ControlLease> inHandler(client->requestControl().value());
    EXPECT_TRUE(holdsControl());
    Recorder<int> released;
    Subscription keys = client->onKey([&](KeyEvent key) {
        // Acts on the press only, so `released` gets a single item.
        if (key.pressed) {
            inHandler.reset();
            released.add(1);
        }
    });
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread painter([&] {
        while (!stop) {
            // Runs before, during and after the lease goes away, and no call may fail on account
            // of it.
            if (!client->setColors({{60, Color{0, 0, 255}}})) {
                ++failures;
            }
        }
    });
    ASSERT_EQ(host.sendKey("A", true), 1);
    EXPECT_EQ(released.waitFor(1).size(), 1u);
    EXPECT_TRUE(eventually([&] { return !holdsControl(); }));
    // Set only after the host has seen control end, so the painter overlaps the whole release. The
    // join makes the failure count final.
    stop = true;
    painter.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace hexlume::test
