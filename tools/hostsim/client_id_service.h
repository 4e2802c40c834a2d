// The host's two well-known pipes: a client writes its id on "_in" and
// reads the name of its own pipes from "_out".
//
// Anyone may connect to these, so every stage is bounded: a connection that
// waits for its other half expires, the halves that wait are capped per
// peer process and in total (the oldest go first), the id frame is small,
// and accept failures (out of descriptors) back off instead of spinning.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostsim/client_session.h"
#include "hostsim/fault_plan.h"
#include "hostsim/request_log.h"
#include "hostsim/thread_group.h"
#include "transport/server/pipe_server.h"

namespace sdk::hostsim {

struct ClientIdLimits {
    // A half that waits longer for its id or its partner is closed.
    int halfExpiryMs = 2000;
    // Halves of each kind ("_in" waiting for an id, "_out" waiting for its
    // "_in") that may wait at once, per peer process and in all.
    std::size_t halvesPerProcess = 8;
    std::size_t halvesTotal = 32;
    // An id is a short text; a longer frame is refused unread.
    std::uint32_t maxIdFrame = 4096;
    // Pause after an accept failure other than a time-out.
    int acceptBackOffMs = 100;
};

// Counts since start, for the status command and the tests.
struct ClientIdCounts {
    std::size_t waitingIn = 0;
    std::size_t waitingOut = 0;
    std::uint64_t expired = 0;         // halves closed after halfExpiryMs
    std::uint64_t displaced = 0;       // oldest halves closed to make room
    std::uint64_t oversizeIds = 0;     // id frames over maxIdFrame
    std::uint64_t acceptFailures = 0;  // accepts that failed and backed off
};

class ClientIdService {
  public:
    struct Hooks {
        std::function<std::optional<FaultRule>()> fault;
        std::function<void(RecordedClientId)> record;
        // A session listening on its pipes, or null when none can be made.
        std::function<std::shared_ptr<ClientSession>(const std::string& clientId,
                                                     std::uint32_t processId)>
            prepare;
    };

    explicit ClientIdService(ClientIdLimits limits = {}) : limits_(limits) {}
    ~ClientIdService() { stop(); }

    // False when either pipe cannot be served.
    bool start(const std::wstring& baseName, Hooks hooks);
    void cancel();
    void stop();
    ClientIdCounts counts();

  private:
    using Clock = std::chrono::steady_clock;
    struct Half {
        std::uint32_t processId;
        std::shared_ptr<ServerStream> stream;
        Clock::time_point since;
        bool claimed = false;  // an "_in" whose id has arrived: no longer evictable
    };

    void acceptLoop(PipeServer& server, bool isIn);
    void admit(std::shared_ptr<ServerStream> stream, std::uint32_t processId, bool isIn,
               Clock::time_point since);
    void exchange(std::shared_ptr<ServerStream> in, std::uint32_t processId,
                  Clock::time_point inSince);
    // 0 and the id, or a failure; never allocates more than maxIdFrame.
    int readId(ServerStream& in, std::string& id);
    // An "_out" of the process for the "_in" that arrived at `inSince`.
    std::shared_ptr<ServerStream> takeOut(std::uint32_t processId, Clock::time_point inSince,
                                          int timeoutMs);
    // Closes what expired, then the oldest halves over the bounds. With the
    // service lock held.
    void trim(std::list<Half>& halves, std::uint32_t processId);
    void expire();
    // After an accept failure: wait, then free descriptors by closing the
    // oldest waiting halves.
    void backOff();
    void forget(const std::shared_ptr<ServerStream>& stream);
    // Keeps an unanswered client waiting until it hangs up.
    void holdSilent(const std::shared_ptr<ServerStream>& in);

    const ClientIdLimits limits_;
    Hooks hooks_;
    std::unique_ptr<PipeServer> inServer_, outServer_;
    std::atomic<bool> stopping_{false};
    std::thread inThread_, outThread_;
    ThreadGroup exchanges_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Oldest first. An "_in" stays listed until its exchange ends, so stop()
    // can cancel it.
    std::list<Half> ins_, outs_;
    ClientIdCounts counts_;
};

}  // namespace sdk::hostsim
