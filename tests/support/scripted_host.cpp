/*
 * Answers the library's requests in-process, so tests choose the replies and can break the channel
 * at will. install registers a factory; the factory's connections pass requests to answer, which
 * picks a scripted handshake, a queued reply or the responder. Connections own the host by
 * shared_ptr, while the host keeps only a raw pointer to the newest one, cleared by that
 * connection's destructor. Host state is guarded by mutex_, which is taken before a connection's
 * handlerMutex_ where both are needed.
 */
#include "support/scripted_host.h"

#include <atomic>
#include <thread>

#include "api/connection_factory.h"
#include "json/json.h"

namespace sdk {
namespace test {

class ScriptedConnection : public IRpcConnection {
  public:
    explicit ScriptedConnection(std::shared_ptr<ScriptedHost> host) : host_(std::move(host)) {}
    ~ScriptedConnection() override {
        // A connection that has been replaced must not clear the pointer to its successor. Taking
        // the host's mutex also keeps breakConnection and notify from using this object once it is
        // gone.
        std::lock_guard<std::mutex> lock(host_->mutex_);
        if (host_->current_ == this) {
            host_->current_ = nullptr;
        }
    }

    std::string call(const std::string& request) override {
        // setCallLock must come before the first call, since the pointer starts out null.
        std::lock_guard<std::recursive_mutex> lock(*callLock_);
        // A connection that is already broken stops at the first test, so it does not use up a
        // pending breakDuringNextCall.
        if (broken_ || host_->takeBreakDuringCall()) {
            broken_ = true;
            return std::string();
        }
        std::string reply = host_->answer(request);
        // An empty reply must stay empty, without the zero byte, to mean no reply.
        if (reply.empty()) {
            return reply;
        }
        reply.push_back('\0');
        return reply;
    }
    void setNotificationHandler(NotificationHandler handler) override {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        // removeNotificationHandler does not reset this count, so install, remove, install also
        // breaks the connection.
        if (handlerInstalls_++ > 0) {
            broken_ = true;  // a second start breaks a real channel too
        }
        handler_ = std::move(handler);
    }
    void removeNotificationHandler() override {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler_ = nullptr;
    }
    bool hasNotificationHandler() override {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        return static_cast<bool>(handler_);
    }
    bool isBroken() override { return broken_; }
    // Notifications reach only the host's current connection anyway.
    void shutdown() override { broken_ = true; }
    void setCallLock(std::recursive_mutex* lock) override { callLock_ = lock; }

    void breakNow() { broken_ = true; }
    NotificationHandler handler() {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        return handler_;
    }

  private:
    std::shared_ptr<ScriptedHost> host_;
    std::recursive_mutex* callLock_ = nullptr;
    std::atomic<bool> broken_{false};
    std::mutex handlerMutex_;
    NotificationHandler handler_;
    int handlerInstalls_ = 0;
};

namespace {
std::weak_ptr<ScriptedHost>& lastInstalled() {
    static std::weak_ptr<ScriptedHost> host;
    return host;
}
}  // namespace

std::shared_ptr<ScriptedHost> ScriptedHost::install(int protocolVersion) {
    // A new host replaces the old one: its connection goes down with it.
    if (auto previous = lastInstalled().lock()) {
        previous->breakConnection();
    }
    auto host = std::make_shared<ScriptedHost>();
    lastInstalled() = host;
    host->protocolVersion_ = protocolVersion;
    std::weak_ptr<ScriptedHost> weak = host;
    // The factory holds the host weakly, so it does not keep it alive: once the test and the
    // connections let go, later connection requests yield null.
    setConnectionFactory([weak](const std::string& clientId) -> std::unique_ptr<IRpcConnection> {
        auto strong = weak.lock();
        return strong ? strong->connect(clientId) : nullptr;
    });
    return host;
}

ScriptedHost::~ScriptedHost() = default;

std::unique_ptr<IRpcConnection> ScriptedHost::connect(const std::string& clientId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The id is recorded even for a refused request, whereas connections_ counts only those
    // granted.
    lastClientId_ = clientId;
    if (!reachable_) {
        return nullptr;
    }
    // shared_from_this needs a host already owned by a shared_ptr, as install provides.
    auto connection = std::make_unique<ScriptedConnection>(shared_from_this());
    current_ = connection.get();
    ++connections_;
    return connection;
}

std::string ScriptedHost::answer(const std::string& request) {
    // The responder is copied under the lock and run after its release, so it may call the host's
    // own methods without a deadlock.
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // This returns before the queue is looked at, so a handshake uses up no queued reply.
        if (isMethod(request, "HexluemHandshakeMethod")) {
            return handshakeReply_ ? *handshakeReply_ : handshakeReply(protocolVersion_);
        }
        if (!queued_.empty()) {
            std::string reply = queued_.front();
            queued_.erase(queued_.begin());
            return reply;
        }
        responder = responder_;
    }
    return responder ? responder(request) : std::string("{\"errorCode\":0,\"result\":true}");
}

void ScriptedHost::setProtocolVersion(int version) {
    std::lock_guard<std::mutex> lock(mutex_);
    protocolVersion_ = version;
}

void ScriptedHost::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void ScriptedHost::queueReply(const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(reply);
}

void ScriptedHost::setHandshakeReply(std::optional<std::string> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    handshakeReply_ = std::move(reply);
}

void ScriptedHost::breakDuringNextCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    breakDuringNextCall_ = true;
}

bool ScriptedHost::takeBreakDuringCall() {
    // Reading and clearing under one lock lets a single call take the break, even with several
    // threads calling.
    std::lock_guard<std::mutex> lock(mutex_);
    const bool breakNow = breakDuringNextCall_;
    breakDuringNextCall_ = false;
    return breakNow;
}

std::string ScriptedHost::lastClientId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastClientId_;
}

void ScriptedHost::setReachable(bool reachable) {
    std::lock_guard<std::mutex> lock(mutex_);
    reachable_ = reachable;
}

void ScriptedHost::breakConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ != nullptr) {
        current_->breakNow();
    }
}

std::vector<std::string> ScriptedHost::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedHost::callRequests() {
    std::vector<std::string> calls;
    // requests() hands back a copy, so the parsing below runs without the lock.
    for (const std::string& request : requests()) {
        if (!isMethod(request, "HexluemHandshakeMethod")) {
            calls.push_back(request);
        }
    }
    return calls;
}

void ScriptedHost::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

int ScriptedHost::connectionsMade() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool ScriptedHost::handlerInstalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_ != nullptr && current_->hasNotificationHandler();
}

bool ScriptedHost::notify(const std::string& text) {
    NotificationHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ != nullptr) {
            handler = current_->handler();
        }
    }
    if (!handler) {
        return false;
    }
    // No host lock is held here, so the handler may query the host. The caller must not hold a
    // lock the handler needs, because join waits for it to return.
    std::thread dispatcher([&] { handler(text); });
    dispatcher.join();
    return true;
}

std::string handshakeReply(int version, const std::string& versionText) {
    Json reply;
    reply["errorCode"] = Json(0);
    reply["serverProtocolVersion"] = Json(version);
    reply["serverVersion"] = Json(versionText);
    return reply.toString();
}

bool isMethod(const std::string& request, const char* methodName) {
    return Json::parse(request).get("method").asString() == methodName;
}

}  // namespace test
}  // namespace sdk
