// The notification channel: reader and dispatcher threads between the host's
// "_callback" pipe and the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/pipe_test_env.h"
#include "support/pipe_test_host.h"
#include "support/wait_until.h"
#include "transport/rpc_connection.h"

namespace sdk {
namespace {

using namespace std::chrono_literals;
using test::PipeTestHost;
using test::waitUntil;

// Records handler calls; a call on a text in `holdOn` blocks until released.
class Recorder {
  public:
    // Without texts to hold on, no call ever blocks.
    explicit Recorder(std::vector<std::string> holdOn = {}) : holdOn(std::move(holdOn)) {}

    // The handler keeps a pointer to this recorder, so the recorder has to exist for as long as
    // the handler can still be called.
    NotificationHandler handler() {
        return [this](const std::string& text) { onNotification(text); };
    }

    // Released texts are remembered, so a release that comes before its call still lets that call
    // through. Waiting tests and held calls share one condition variable, hence notify_all.
    void release(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        released.push_back(text);
        changed.notify_all();
    }

    // Counts calls that have begun, not ones that have returned: a held call is already included.
    // Returns false when the limit passes first.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return texts.size() >= count; });
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }

    std::thread::id callerThread() {
        std::lock_guard<std::mutex> lock(mutex);
        return caller;
    }

    bool overlapped() const { return overlapSeen.load(); }
    // True only once the call has got past its hold, unlike calls(), which lists a text as soon as
    // its call begins.
    bool finished(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(done.begin(), done.end(), text) != done.end();
    }

  private:
    void onNotification(const std::string& text) {
        // Counted before the mutex is taken, so a second call that overlaps the first is noticed
        // even if it then has to wait for the lock.
        if (inside.fetch_add(1) != 0) {
            overlapSeen = true;
        }
        std::unique_lock<std::mutex> lock(mutex);
        texts.push_back(text);
        caller = std::this_thread::get_id();
        changed.notify_all();
        if (std::find(holdOn.begin(), holdOn.end(), text) != holdOn.end()) {
            // Waiting gives up the mutex, so the test thread can still read the calls and release
            // this one while it is held.
            changed.wait(lock, [&] {
                return std::find(released.begin(), released.end(), text) != released.end();
            });
        }
        done.push_back(text);
        inside.fetch_sub(1);
    }

    std::vector<std::string> holdOn;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts, released, done;
    std::thread::id caller;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapSeen{false};
};

class NotificationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(host.start());
        connection = createRpcConnection(":pid:7");
        ASSERT_TRUE(connection);
        connection->setCallLock(&callLock);
        // The tests write to the callback pipe directly, so the client has to be attached to it
        // first.
        ASSERT_TRUE(host.waitForClient(5000));
    }

    // Frames that carry no text: an empty one and one of only the zero byte.
    void sendEmptyFrames() {
        const Buffer bare = {0, 0, 0, 0, 1, 0, 0, 0, 0};
        // Both frames go out in one raw write, so the reader meets them back to back.
        ASSERT_EQ(host.callback()->writeRaw(bare.data(), bare.size(), 2000), kResultSuccess);
    }

    test::PipeTestEnv pipes;
    PipeTestHost host;
    std::recursive_mutex callLock;
    // Declared last and so destroyed first, while the host and the lock it was given still exist.
    std::unique_ptr<IRpcConnection> connection;
};

TEST_F(NotificationTest, EmptyHandlerStartsNothingAndLeavesThePipeUsable) {
    // Setting an empty handler must not use up the channel: the real handler set afterwards still
    // gets its notification.
    connection->setNotificationHandler(NotificationHandler());
    EXPECT_FALSE(connection->hasNotificationHandler());
    Recorder recorder;
    connection->setNotificationHandler(recorder.handler());
    EXPECT_TRUE(connection->hasNotificationHandler());
    ASSERT_EQ(host.notify("{\"eventId\":2}"), kResultSuccess);
    ASSERT_TRUE(recorder.waitForCalls(1, 5s));
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"{\"eventId\":2}"});
    // Handlers run on a thread of the connection, never on the one that set them.
    EXPECT_NE(recorder.callerThread(), std::this_thread::get_id());
    EXPECT_FALSE(connection->isBroken());
}

TEST_F(NotificationTest, NotificationsQueuedWhileTheHandlerIsBusyArriveOnceInOrder) {
    Recorder recorder({"n1"});
    connection->setNotificationHandler(recorder.handler());
    ASSERT_EQ(host.notify("n1"), kResultSuccess);
    // Waits until the handler is inside "n1", so that everything sent afterwards has to queue
    // behind it.
    ASSERT_TRUE(recorder.waitForCalls(1, 5s));
    for (const char* text : {"n2", "n3"}) {
        ASSERT_EQ(host.notify(text), kResultSuccess);
    }
    sendEmptyFrames();
    for (const char* text : {"n4", "n5", "n6"}) {
        ASSERT_EQ(host.notify(text), kResultSuccess);
    }
    // Once the reader sees the pipe closed it has queued everything before it,
    // all while the handler is still held in its first call.
    host.callback()->close();
    ASSERT_TRUE(waitUntil([&] { return connection->isBroken(); }, 5000ms));
    // The whole queue is filled by now, yet no second call has started beside the held one.
    EXPECT_EQ(recorder.calls().size(), 1u);
    recorder.release("n1");
    ASSERT_TRUE(recorder.waitForCalls(6, 5s));
    // A duplicate or an extra call for one of the empty frames would turn up within this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5", "n6"}));
    EXPECT_FALSE(recorder.overlapped());
}

TEST_F(NotificationTest, StoppingInABatchFinishesTheCallUnderWayAndDropsTheRest) {
    Recorder recorder({"first", "second"});
    connection->setNotificationHandler(recorder.handler());
    ASSERT_EQ(host.notify("first"), kResultSuccess);
    ASSERT_TRUE(recorder.waitForCalls(1, 5s));
    // Sent while "first" is held, so that the dispatcher finds all three waiting together when it
    // returns.
    for (const char* text : {"second", "third", "fourth"}) {
        ASSERT_EQ(host.notify(text), kResultSuccess);
    }
    host.callback()->close();
    ASSERT_TRUE(waitUntil([&] { return connection->isBroken(); }, 5000ms));
    recorder.release("first");
    ASSERT_TRUE(recorder.waitForCalls(2, 5s));  // "second" opens the batch of three

    // Runs on another thread because removal blocks until the dispatcher is done, and this thread
    // is the one that has to release it.
    auto removed = std::async(std::launch::async, [&] { connection->removeNotificationHandler(); });
    // Give the remover time to clear the running flag; it then waits for the
    // dispatcher, which is still inside "second".
    EXPECT_EQ(removed.wait_for(500ms), std::future_status::timeout);
    recorder.release("second");
    ASSERT_EQ(removed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(recorder.finished("second"));
    // "third" and "fourth" were already queued in the same batch as "second", but stopping is
    // noticed between calls, so neither is delivered.
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(connection->hasNotificationHandler());
}

TEST_F(NotificationTest, DestructionWaitsForTheHandlerCallUnderWay) {
    Recorder recorder({"slow"});
    connection->setNotificationHandler(recorder.handler());
    ASSERT_EQ(host.notify("slow"), kResultSuccess);
    ASSERT_TRUE(recorder.waitForCalls(1, 5s));
    // The release has to come from another thread, because the reset below blocks this one until
    // the handler returns. The 300 ms delay makes it likely that destruction is already waiting by
    // then.
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        recorder.release("slow");
    });
    connection.reset();
    // Would be false if destruction had returned while the call was still held.
    EXPECT_TRUE(recorder.finished("slow"));
    releaser.get();
}

TEST_F(NotificationTest, RemovingCancelsTheChannelForGood) {
    Recorder recorder;
    connection->setNotificationHandler(recorder.handler());
    ASSERT_EQ(host.notify("before"), kResultSuccess);
    ASSERT_TRUE(recorder.waitForCalls(1, 5s));
    connection->removeNotificationHandler();
    EXPECT_FALSE(connection->hasNotificationHandler());

    // A second channel on the same connection ends at its first wait.
    Recorder second;
    connection->setNotificationHandler(second.handler());
    // The handler counts as set even though its channel is about to end. The break follows a
    // moment later from the channel's own thread, which is why the next check polls.
    EXPECT_TRUE(connection->hasNotificationHandler());
    EXPECT_TRUE(waitUntil([&] { return connection->isBroken(); }, 5000ms));
    // Only notifications are lost for good; requests and replies use other pipes and go on
    // working.
    EXPECT_EQ(connection->call("calls"), std::string("echo:calls") + '\0');
}

}  // namespace
}  // namespace sdk
