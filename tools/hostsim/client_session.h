// One client's three pipes and the threads that serve them: requests in
// order on "_in"/"_out", notifications queued onto "_callback".
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostsim/fault_plan.h"
#include "hostsim/host_state.h"
#include "transport/server/pipe_server.h"

namespace sdk::hostsim {

class ClientSession;

// What a session needs from its host.
class ISessionHost {
  public:
    virtual ~ISessionHost() = default;
    // Records and carries out one request; returns the reply payload, zero
    // byte included, and the request's method ("" when it has none).
    virtual std::string answer(ClientSession& session, const std::string& requestText,
                               std::string& method) = 0;
    virtual std::optional<FaultRule> replyFault(int client, const std::string& method) = 0;
    // The session serves no more requests: its lighting is to go.
    virtual void requestsEnded(int client) = 0;
};

class ClientSession {
  public:
    ClientSession(int client, std::wstring pipeName, ISessionHost& host);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Serves the three pipe names; must succeed before the name goes out.
    bool listen();
    // Takes the client's "_out", "_in" and "_callback" connections, in the
    // order the client opens them, then starts serving.
    bool acceptAndStart(int timeoutMs);

    // Queued; dropped once "_callback" is closed.
    void notify(const std::string& text);
    // Callable from any thread.
    void closeRequestPipes();
    void closeCallback();
    // Ends every wait; `stop` also joins the threads.
    void cancel();
    void stop();

    int client() const { return client_; }
    const std::wstring& pipeName() const { return pipeName_; }
    bool requestsOpen() const { return requestsOpen_; }
    bool callbackOpen() const { return callbackOpen_; }
    // A session that has nothing open any more, or whose client never came.
    bool finished() const { return abandoned_ || (started_ && !requestsOpen_ && !callbackOpen_); }

    // Guarded by the host's state lock.
    SessionInfo& info() { return info_; }

  private:
    void serveRequests();
    void deliverNotifications();
    // False when the session was stopped meanwhile.
    bool pause(int ms);
    void sendReply(const std::string& payload, const std::optional<FaultRule>& fault);
    void endRequests(bool clientGone);
    std::shared_ptr<ServerStream> stream(std::shared_ptr<ServerStream> ClientSession::*which);

    const int client_;
    const std::wstring pipeName_;
    ISessionHost& host_;
    SessionInfo info_;

    std::mutex streamsMutex_;
    std::unique_ptr<PipeServer> inServer_, outServer_, callbackServer_;
    std::shared_ptr<ServerStream> in_, out_, callback_;
    // Held while a notification is written, so a close waits for it.
    std::mutex callbackWriteMutex_;

    std::atomic<bool> started_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> requestsOpen_{false};
    std::atomic<bool> callbackOpen_{false};

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::string> queue_;

    std::thread requestThread_;
    std::thread notifyThread_;
};

}  // namespace sdk::hostsim
