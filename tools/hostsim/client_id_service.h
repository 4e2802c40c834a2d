// The host's two well-known pipes: a client writes its id on "_in" and
// reads the name of its own pipes from "_out".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "hostsim/client_session.h"
#include "hostsim/fault_plan.h"
#include "hostsim/request_log.h"
#include "hostsim/thread_group.h"
#include "transport/pipe_server.h"

namespace sdk::hostsim {

class ClientIdService {
  public:
    struct Hooks {
        std::function<std::optional<FaultRule>()> fault;
        std::function<void(RecordedClientId)> record;
        // A session listening on its pipes, or null when none can be made.
        std::function<std::shared_ptr<ClientSession>(const std::string& clientId)> prepare;
    };

    ClientIdService() = default;
    ~ClientIdService() { stop(); }

    // False when either pipe cannot be served.
    bool start(const std::wstring& baseName, Hooks hooks);
    void cancel();
    void stop();

  private:
    struct PendingOut {
        uint32_t processId;
        std::shared_ptr<ServerStream> stream;
    };

    void acceptIn();
    void acceptOut();
    void exchange(std::shared_ptr<ServerStream> in, uint32_t processId);
    std::shared_ptr<ServerStream> takeOut(uint32_t processId, int timeoutMs);
    void dropOut(uint32_t processId);
    // Keeps an unanswered client waiting until it hangs up.
    void holdSilent(const std::shared_ptr<ServerStream>& in);
    void track(const std::shared_ptr<ServerStream>& stream, bool add);

    Hooks hooks_;
    std::unique_ptr<PipeServer> inServer_, outServer_;
    std::atomic<bool> stopping_{false};
    std::thread inThread_, outThread_;
    ThreadGroup exchanges_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PendingOut> pendingOuts_;
    // Streams that exchanges wait on, cancelled at stop.
    std::set<std::shared_ptr<ServerStream>> active_;
};

}  // namespace sdk::hostsim
