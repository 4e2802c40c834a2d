// A lighting host service for tests, demos and developers without hardware:
// serves the well-known pipes and one session per client, answers every
// method from its device model, sends notifications and injects faults.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/client_id_service.h"
#include "hostsim/client_session.h"
#include "hostsim/fault_plan.h"
#include "hostsim/host_state.h"
#include "hostsim/request_log.h"
#include "hostsim/settings.h"

namespace sdk::hostsim {

// The well-known pipe names are this plus "_in" and "_out".
std::wstring wellKnownPipeBase();

struct ClientStatus {
    int client = 0;
    // The peer's process id; 0 when the OS did not tell.
    std::uint32_t processId = 0;
    std::string pipeName;
    bool requestsOpen = false;
    bool callbackOpen = false;
    bool keypressRegistered = false;
    bool subscribed = false;
    int layerPriority = 0;
    bool holdsControl = false;
};

// What is lit on an LED and whose layer it comes from (0: nobody's).
struct LitLed {
    Rgb color;
    int client = 0;
};

// What the bounds on hostile or careless clients have done since start.
struct ConnectionCounts {
    std::size_t sessions = 0;
    int maxSessions = 0;
    std::uint64_t refusedSessions = 0;
    ClientIdCounts clientIds;
};

class Host : private ISessionHost {
  public:
    explicit Host(HostSettings settings = {});
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the profile and serves the pipes. False, with lastError(), when
    // the profile is refused or a pipe cannot be served.
    bool start();
    // Closes every pipe and forgets every session; POSIX sockets go too.
    void stop();
    // stop(), `downMs` without pipes, start(). Clients must reconnect.
    bool restart(int downMs = 0);
    bool isRunning() const;
    std::string lastError() const;
    // What a lenient start read past in the profile, each with its place.
    std::vector<std::string> profileWarnings() const;

    // Taken by the next start().
    void setSettings(const HostSettings& settings);
    HostSettings settings() const;

    // Notifications go to every client that registered for key presses or
    // subscribed to events; each returns how many clients it was sent to.
    // The key is a key name of the profile; -1 when no listed device has it.
    int sendKey(const std::string& keyName, bool pressed, int profileDevice = -1);
    // By vendor key number, as from the device of that profile index (or the
    // first listed keyboard); -1 when there is no such device.
    int sendKeyCode(int vendorKey, bool pressed, int profileDevice = -1);
    int sendNotification(const std::string& text);
    // By profile index: the device leaves or rejoins the device list and a
    // device event goes out. False when there is no such device or nothing
    // changes.
    bool unplug(int profileDevice);
    bool plug(int profileDevice);

    FaultPlan& faults() { return faults_; }
    const FaultPlan& faults() const { return faults_; }
    // Act on a client at once; false when it has no such pipes open.
    bool closeClientPipes(int client);
    bool closeClientCallback(int client);

    RequestLog& log() { return log_; }
    const RequestLog& log() const { return log_; }

    // What is lit on an LED now; black when nobody set it or it is unknown.
    Rgb litColor(int ledId) const;
    LitLed litLed(int ledId) const;
    std::vector<ClientStatus> clients() const;
    ConnectionCounts connectionCounts() const;
    // Waits until `count` sessions have connected since start.
    bool waitForClients(size_t count, int timeoutMs) const;
    // The profile in use; empty while stopped.
    DeviceModel model() const;
    bool isPlugged(int profileDevice) const;

    // Called after colors, control, priorities or the device list changed,
    // on the thread that changed them and without the host's locks held.
    // Hook for live views; set before start().
    void setStateObserver(std::function<void()> observer);
    // Called after each notification went out (text, clients sent to), on
    // the sending thread and without the host's locks held. Set before start().
    void setNotificationObserver(std::function<void(const std::string&, int)> observer);

  private:
    std::string answer(ClientSession& session, const std::string& requestText,
                       std::string& method) override;
    std::optional<FaultRule> replyFault(int client, const std::string& method) override;
    void requestsEnded(int client) override;

    std::shared_ptr<ClientSession> prepareSession(const std::string& clientId,
                                                  std::uint32_t processId);
    int broadcast(const std::string& text);
    bool setPlugged(int profileDevice, bool plugged);
    void reapSessions();
    void changed();

    // Guards settings, the state, the sessions and the error text. Never
    // held while a session is joined.
    mutable std::mutex mutex_;
    mutable std::condition_variable sessionsChanged_;
    HostSettings settings_;
    std::unique_ptr<HostState> state_;
    std::map<int, std::shared_ptr<ClientSession>> sessions_;
    std::map<int, std::uint32_t> sessionProcesses_;  // 0: unknown
    bool stopping_ = false;
    // Keeps client pipe names apart from those of another host run.
    const std::string instanceTag_;
    int nextClient_ = 1;
    size_t sessionsSinceStart_ = 0;
    std::uint64_t refusedSessions_ = 0;
    std::string lastError_;
    std::vector<std::string> profileWarnings_;
    std::function<void()> observer_;
    std::function<void(const std::string&, int)> notificationObserver_;

    // Start and stop one at a time.
    mutable std::mutex lifecycleMutex_;
    std::unique_ptr<ClientIdService> clientIds_;
    FaultPlan faults_;
    RequestLog log_;
};

}  // namespace sdk::hostsim
