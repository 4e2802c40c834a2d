// Where the front end gets new connections from. Tests install a scripted
// connection here instead of the pipe transport; nothing of this is exported.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "transport/irpc_connection.h"

namespace sdk {

using ConnectionFactory =
    std::function<std::unique_ptr<IRpcConnection>(const std::string& clientId)>;

// Makes a connection with the installed factory (createRpcConnection unless
// a test replaced it).
std::unique_ptr<IRpcConnection> makeConnection(const std::string& clientId);

// Replaces the factory; an empty one restores createRpcConnection.
void setConnectionFactory(ConnectionFactory factory);

}  // namespace sdk
