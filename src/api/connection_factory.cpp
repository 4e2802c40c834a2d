#include "api/connection_factory.h"

#include <mutex>

namespace sdk {
namespace {

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

ConnectionFactory& installedFactory() {
    static ConnectionFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<IRpcConnection> makeConnection(const std::string& clientId) {
    ConnectionFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = installedFactory();
    }
    return factory ? factory(clientId) : createRpcConnection(clientId);
}

void setConnectionFactory(ConnectionFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    installedFactory() = std::move(factory);
}

}  // namespace sdk
