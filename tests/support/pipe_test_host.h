// A minimal host for connection tests, built on the transport's server side:
// it serves the well-known pipes and one client's three pipes, answers the
// client id with a pipe name, and answers each request through a responder.
// Use it together with PipeTestEnv (pipe_test_env.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/pipe_test_env.h"
#include "transport/server/pipe_server.h"

namespace sdk::test {

std::wstring widenAscii(const std::string& text);

class PipeTestHost {
  public:
    // The reply text for one request (its zero byte is added), or nullopt to
    // send no reply. Runs on the host's thread; the request comes without
    // its zero byte.
    using Responder = std::function<std::optional<std::string>(const std::string& request)>;

    static std::wstring defaultClientPipeName() { return testPipeName("client"); }

    explicit PipeTestHost(std::wstring clientPipeName = defaultClientPipeName());
    ~PipeTestHost();  // stops serving and joins the host's thread
    PipeTestHost(const PipeTestHost&) = delete;
    PipeTestHost& operator=(const PipeTestHost&) = delete;

    // Before start: the raw payload answered to the client id (default: the
    // client pipe name and a zero byte), and the responder (default: replies
    // "echo:" + request).
    void setNameAnswer(Buffer answer) { nameAnswer = std::move(answer); }
    void setResponder(Responder responder) { this->responder = std::move(responder); }

    // Serves all five pipes from now on; false if one cannot be served.
    bool start();

    // True once the client has opened its three pipes, within `timeoutMs`.
    bool waitForClient(int timeoutMs);
    std::string clientId();
    int requestCount();

    // The client's notification pipe, after waitForClient.
    std::shared_ptr<ServerStream> callback();
    // One notification frame: the text and a zero byte.
    std::int32_t notify(const std::string& text);

  private:
    void serve();
    void stop();

    std::wstring clientPipeName;
    Buffer nameAnswer;
    Responder responder;
    std::unique_ptr<PipeServer> idServer, answerServer, requestServer, replyServer, callbackServer;

    std::mutex mutex;
    std::condition_variable changed;
    bool clientReady = false;
    std::string receivedId;
    int requests = 0;
    std::shared_ptr<ServerStream> requestStream, replyStream, callbackStream;
    std::thread thread;
};

}  // namespace sdk::test
