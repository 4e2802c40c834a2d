// Shared by the host simulator's pipe tests: a host in a private pipe
// folder, and clients that talk to it through the library's own transport.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "hostsim/host.h"
#include "json/json.h"
#include "support/pipe_test_env.h"
#include "transport/irpc_connection.h"

namespace sdk::hostsim::test {

inline std::string request(const std::string& method, const std::string& params = "") {
    std::string text = "{\"method\":\"" + method + "\"";
    if (!params.empty())
        text += ",\"params\":" + params;
    return text + "}";
}

inline std::string handshake() {
    return request("HexluemHandshakeMethod", "{\"sdkProtocolVersion\":16}");
}

class TestClient {
  public:
    static std::unique_ptr<TestClient> connect(const std::string& clientId = ":pid:4242") {
        std::unique_ptr<IRpcConnection> connection = createRpcConnection(clientId);
        if (!connection)
            return nullptr;
        auto client = std::unique_ptr<TestClient>(new TestClient);
        client->connection = std::move(connection);
        client->connection->setCallLock(&client->lock);
        return client;
    }

    // The reply payload, its zero byte included; "" on failure.
    std::string callRaw(const std::string& text) { return connection->call(text); }
    sdk::Json call(const std::string& text) { return sdk::Json::parse(callRaw(text)); }
    bool isBroken() {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return connection->isBroken();
    }

    // Starts the notification channel; texts queue up for nextNotification.
    void listen() {
        connection->setNotificationHandler([this](const std::string& text) {
            {
                std::lock_guard<std::mutex> guard(queueMutex);
                notifications.push_back(text);
            }
            queueChanged.notify_all();
        });
    }
    bool nextNotification(std::string& text, int timeoutMs) {
        std::unique_lock<std::mutex> guard(queueMutex);
        if (!queueChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                   [&] { return !notifications.empty(); })) {
            return false;
        }
        text = notifications.front();
        notifications.pop_front();
        return true;
    }

    ~TestClient() { connection.reset(); }

  private:
    TestClient() = default;
    std::recursive_mutex lock;
    std::unique_ptr<IRpcConnection> connection;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::string> notifications;
};

// A started host with the built-in profile, in a pipe folder of its own.
class HostFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(host.start()) << host.lastError(); }

    std::unique_ptr<TestClient> connect(const std::string& clientId = ":pid:4242") {
        std::unique_ptr<TestClient> client = TestClient::connect(clientId);
        EXPECT_NE(client, nullptr) << "no connection to the host";
        return client;
    }

    // Before the host, so that its folder outlives the host's sockets.
    sdk::test::PipeTestEnv pipes;
    Host host;
};

// Milliseconds since `start`.
inline long long elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace sdk::hostsim::test
