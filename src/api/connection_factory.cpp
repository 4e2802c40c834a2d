#include "api/connection_factory.h"

#include <atomic>
#include <thread>

#include "platform/platform.h"

namespace sdk {
namespace {

// A flag rather than a mutex: the child of a fork can simply clear it, since
// a thread of the parent may have held it at the fork.
std::atomic_flag factoryBusy = ATOMIC_FLAG_INIT;

class FactoryLock {
  public:
    FactoryLock() {
        while (factoryBusy.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~FactoryLock() { factoryBusy.clear(std::memory_order_release); }
    FactoryLock(const FactoryLock&) = delete;
    FactoryLock& operator=(const FactoryLock&) = delete;
};

ConnectionFactory& installedFactory() {
    static ConnectionFactory factory;
    return factory;
}

void clearInForkChild() {
    factoryBusy.clear();
}

struct ForkHook {
    ForkHook() { platform::callInForkChild(&clearInForkChild); }
} forkHook;

}  // namespace

std::unique_ptr<IRpcConnection> makeConnection(const std::string& clientId) {
    ConnectionFactory factory;
    {
        const FactoryLock lock;
        factory = installedFactory();
    }
    return factory ? factory(clientId) : createRpcConnection(clientId);
}

void setConnectionFactory(ConnectionFactory factory) {
    const FactoryLock lock;
    installedFactory() = std::move(factory);
}

}  // namespace sdk
