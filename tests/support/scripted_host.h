// A scripted stand-in for the host behind the connection factory: it records
// every request text and answers from a script, without any pipe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/irpc_connection.h"

namespace sdk {
namespace test {

class ScriptedHost : public std::enable_shared_from_this<ScriptedHost> {
  public:
    // Answers a request text with a reply text ("" = no reply). The trailing
    // zero byte that a real host sends is added by the connection.
    using Responder = std::function<std::string(const std::string& request)>;

    // Creates a host and installs it as the library's connection factory;
    // the connection to a host installed earlier breaks.
    static std::shared_ptr<ScriptedHost> install(int protocolVersion = 16);
    ~ScriptedHost();

    // The handshake is answered with this version; everything else by the
    // responder (default: {"errorCode":0,"result":true}).
    void setProtocolVersion(int version);
    void setResponder(Responder responder);
    // Replies used before the responder, oldest first.
    void queueReply(const std::string& reply);

    // Replaces the handshake reply ("" = no reply); nullopt restores the
    // default one.
    void setHandshakeReply(std::optional<std::string> reply);
    // The next call breaks the connection and gets no reply.
    void breakDuringNextCall();
    // The client id of the latest connection request.
    std::string lastClientId();

    // Factory answers: false makes createRpcConnection yield no connection.
    void setReachable(bool reachable);
    // The current connection reports itself broken and answers nothing.
    void breakConnection();

    // Every request text received, handshakes included, oldest first.
    std::vector<std::string> requests();
    // Requests other than handshakes.
    std::vector<std::string> callRequests();
    void clearRequests();
    int connectionsMade();
    bool handlerInstalled();

    // Hands a notification text to the installed handler on a thread of its
    // own, and waits until the handler returns. False when none is installed.
    bool notify(const std::string& text);

    std::string answer(const std::string& request);
    std::unique_ptr<IRpcConnection> connect(const std::string& clientId);

    bool takeBreakDuringCall();

  private:
    friend class ScriptedConnection;
    std::mutex mutex_;
    int protocolVersion_ = 16;
    Responder responder_;
    std::vector<std::string> queued_;
    std::optional<std::string> handshakeReply_;
    std::string lastClientId_;
    bool breakDuringNextCall_ = false;
    std::vector<std::string> requests_;
    bool reachable_ = true;
    int connections_ = 0;
    class ScriptedConnection* current_ = nullptr;
};

// The handshake reply of a host of `version`.
std::string handshakeReply(int version, const std::string& versionText = "host 1.0");

// True when the request text names this method.
bool isMethod(const std::string& request, const char* methodName);

}  // namespace test
}  // namespace sdk
