#include "api/connection_factory.h"

#include <mutex>

namespace sdk {
namespace {

std::mutex& factoryMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: used until the very end
    return *mutex;
}

ConnectionFactory& installedFactory() {
    static ConnectionFactory* factory = new ConnectionFactory;
    return *factory;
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
