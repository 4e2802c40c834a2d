// The rig's HTTP server: the page, the devices' picture, the state, the
// event stream and the page's actions, on its own threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "hostsim/web/event_feed.h"
#include "hostsim/web/request_checks.h"
#include "hostsim/web/rig.h"

namespace httplib {
class Server;
}

namespace sdk::hostsim::web {

// Bounds on what one request may bring.
constexpr size_t kMaxRequestBody = 4096;
constexpr int kServerThreads = 16;

class WebServer {
  public:
    // Every request but the page's own files must carry `token`
    // (access_token.h).
    WebServer(IRig& rig, std::string token);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds (port 0: a free one) and serves on threads of its own. False,
    // with `error`, when the address cannot be bound.
    bool start(const WebAddress& address, std::string& error);
    void stop();
    // The bound port.
    int port() const { return port_; }
    // The address to open, the token in its query.
    std::string url() const;
    // The rig changed: a state observer.
    void changed() { feed_.changed(); }
    EventFeed& feed() { return feed_; }

  private:
    void route();

    IRig& rig_;
    const std::string token_;
    EventFeed feed_;
    std::unique_ptr<httplib::Server> server_;
    WebAddress address_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace sdk::hostsim::web
